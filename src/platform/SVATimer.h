#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace lv {

// A periodic timer component for windows: an interval, an enabled switch and a
// tick handler. Ticks run on the thread that owns the component (the
// user-interface thread), never overlap, stop the moment the timer is disabled,
// and an exception thrown by the handler does not stop the next tick.
class TSVATimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(quint32 Interval READ interval WRITE setInterval)
    Q_PROPERTY(int ThreadPriority READ threadPriority WRITE setThreadPriority)

public:
    using Handler = std::function<void(QObject* sender)>;

    // Longest period the timer can keep; longer intervals are held to it so the
    // timer never spins on a value it cannot arm.
    static constexpr quint32 kMaxInterval = 0x7FFFFFFFu;

    explicit TSVATimer(QObject* owner = nullptr);
    ~TSVATimer() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool value);

    quint32 interval() const { return m_interval; }
    void setInterval(quint32 milliseconds);

    // 0 idle … 3 normal … 6 time-critical. Kept as a property for the settings
    // file; ticks are delivered by the owner's event loop whatever its value.
    int threadPriority() const { return m_priority; }
    void setThreadPriority(int priority);

    void setOnTimer(Handler handler) { m_onTimer = std::move(handler); }
    const Handler& onTimer() const { return m_onTimer; }

private:
    void arm();
    void DoTimer();

    Handler m_onTimer;
    QTimer m_timer;
    bool m_enabled = false;
    bool m_inHandler = false;
    quint32 m_interval = 1000;
    int m_priority = 3;
};

} // namespace lv
