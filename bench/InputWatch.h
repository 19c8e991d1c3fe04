#pragma once
// How long input waits in a window: a thread posts a key press and a mouse
// move every 5 ms to a widget, as a window system would queue them, and the
// time from posting to delivery is taken for the input posted between Start
// and Stop.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

inline qint64 InputNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Input posted from another thread, as a window system would queue it; each
// event carries its posting time (µs) as its timestamp. The posting ends
// when the watch or its target goes, whichever is first.
class TInputWatch : public QObject {
public:
    explicit TInputWatch(QWidget* target) : FTarget(target) {
        target->installEventFilter(this);
        QObject::connect(target, &QObject::destroyed, this, [this] { Halt(); });
        // The devices the events name, made here on the window's thread.
        QInputDevice::primaryKeyboard();
        QPointingDevice::primaryPointingDevice();
        FThread = std::thread([this] {
            while (!FQuit) {
                const ulong stamp = ulong(InputNowUs());
                auto* key = new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
                key->setTimestamp(stamp);
                QCoreApplication::postEvent(FTarget, key);
                auto* move = new QMouseEvent(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1),
                                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                move->setTimestamp(stamp);
                QCoreApplication::postEvent(FTarget, move);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~TInputWatch() override { Halt(); }
    // Starts a measurement: only input posted from now on counts.
    void Start() {
        std::lock_guard guard(FLock);
        FFrom = InputNowUs();
        FWaits.clear();
    }
    void Stop() {
        std::lock_guard guard(FLock);
        FFrom = -1;
    }
    std::vector<qint64> Waits() {
        std::lock_guard guard(FLock);
        return FWaits;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FTarget &&
            (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseMove)) {
            const qint64 posted = qint64(static_cast<QInputEvent*>(event)->timestamp());
            std::lock_guard guard(FLock);
            if (FFrom >= 0 && posted >= FFrom)
                FWaits.push_back(InputNowUs() - posted);
            return true;
        }
        return false;
    }

private:
    void Halt() {
        if (!FThread.joinable())
            return;
        FQuit = true;
        FThread.join();
        QCoreApplication::removePostedEvents(FTarget);
    }

    QWidget* FTarget;
    std::thread FThread;
    std::atomic<bool> FQuit{false};
    std::mutex FLock;
    qint64 FFrom = -1;
    std::vector<qint64> FWaits;
};

// The p-th fraction (0 to 1) of the waits, in ms.
inline double Percentile(std::vector<qint64> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))] / 1000.0;
}
