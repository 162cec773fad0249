#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace dc::test {

// Answers the modal windows a handler opens, one step per window in the order they appear.
// Each step gets the window while it is shown and must close it; a window beyond the steps is
// rejected and counted, so a test never hangs on a box it did not expect.
class ModalAnswers {
  public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalAnswers(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w == nullptr || !w->isVisible()) {
                return;
            }
            if (next_ < steps_.size()) {
                steps_[next_++](w);
            } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
                ++unexpected_;
                dialog->reject();
            }
        });
        timer_.start();
    }
    bool allAnswered() const { return next_ == steps_.size(); }
    int unexpected() const { return unexpected_; }

  private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int unexpected_ = 0;
    QTimer timer_;
};

}  // namespace dc::test
