#pragma once

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QMenu>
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
// and counted, so a test fails instead of hanging on a window it did not expect. Popup menus
// (a context menu waits in its exec() like a modal window) are answered too once asked for; other
// popups (a completer's list, a combo box's) are left alone.
// Tests and the window benchmarks share it; it needs no test framework.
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

    bool AllAnswered() const { return next_ == steps_.size(); }
    int Unexpected() const { return unexpected_; }
    // How many windows were shown: answered and rejected.
    int Shown() const { return static_cast<int>(next_) + unexpected_; }
    // From now on a popup menu counts as a window to answer as well.
    void AnswerPopupMenus() { popupMenus_ = true; }

  private:
    void Start() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }
    void Answer() {
        QWidget* w = popupMenus_ ? qobject_cast<QMenu*>(QApplication::activePopupWidget()) : nullptr;
        if (w == nullptr || answering_.contains(w)) {
            w = QApplication::activeModalWidget();
        }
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
        } else if (auto* menu = qobject_cast<QMenu*>(w)) {
            ++unexpected_;
            menu->close();
        }
    }

    std::vector<Step> steps_;
    std::optional<Step> every_;
    std::size_t next_ = 0;
    int unexpected_ = 0;
    bool popupMenus_ = false;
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
