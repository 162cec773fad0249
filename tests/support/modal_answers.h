#pragma once

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dc::test {

// Answers the modal windows a handler opens, one step per window in the order they appear.
// Each step gets the window while it is shown and must close it. A window may open inside the
// step that answers another (Qt's question before replacing a file comes from the file dialog's
// accept): the next step answers it while the first waits. A window beyond the steps is rejected
// and counted, so a test fails instead of hanging on a window it did not expect.
class ModalAnswers {
  public:
    using Step = std::function<void(QWidget*)>;
    struct EveryWindow {};
    static constexpr EveryWindow kEveryWindow{};

    explicit ModalAnswers(std::vector<Step> steps) : steps_(std::move(steps)) { Start(); }
    // The same step for every window, however many the handler opens.
    ModalAnswers(EveryWindow, Step step) : every_(std::move(step)) { Start(); }
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    bool allAnswered() const { return next_ == steps_.size(); }
    int unexpected() const { return unexpected_; }
    // How many windows were shown: answered and rejected.
    int Shown() const { return static_cast<int>(next_) + unexpected_; }

  private:
    void Start() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }
    void Answer() {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || !w->isVisible() || answering_.contains(w)) {
            return;
        }
        if (every_ || next_ < steps_.size()) {
            const Step& step = every_ ? *every_ : steps_[next_];
            ++next_;
            answering_.append(w);
            timer_.start();  // restarted, the timer also fires while this step waits in a window it opened
            step(w);
            answering_.removeOne(w);
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            ++unexpected_;
            dialog->reject();
        }
    }

    std::vector<Step> steps_;
    std::optional<Step> every_;
    std::size_t next_ = 0;
    int unexpected_ = 0;
    QList<QWidget*> answering_;
    QTimer timer_;
};

// Runs an action while answering the modal windows it opens; returns how many were shown.
inline int AnsweringModals(const std::function<void()>& action, std::vector<ModalAnswers::Step> steps) {
    ModalAnswers answers(std::move(steps));
    action();
    return answers.Shown();
}

}  // namespace dc::test
