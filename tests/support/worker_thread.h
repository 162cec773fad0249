#pragma once

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <optional>
#include <type_traits>
#include <utility>

namespace dc::test {

// A thread with an event loop for an object whose calls block in their waits (a terminal
// session), so that the test's own thread keeps running its event loop meanwhile: the simulator's
// wire tap relays there, and timers there act during the wait.
class WorkerThread {
  public:
    WorkerThread() {
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~WorkerThread() {
        thread_.quit();
        thread_.wait();
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    QThread* Thread() { return &thread_; }

    // Runs f on the worker and this thread's event loop until f has returned; gives f's result.
    template <class F>
    auto Run(F&& f) -> std::invoke_result_t<F&> {
        using Result = std::invoke_result_t<F&>;
        QEventLoop loop;
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(&context_, [&] {
                f();
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            loop.exec();
        } else {
            std::optional<Result> result;
            QMetaObject::invokeMethod(&context_, [&] {
                result.emplace(f());
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            loop.exec();
            return std::move(*result);
        }
    }

  private:
    QThread thread_;
    QObject context_;
};

}  // namespace dc::test
