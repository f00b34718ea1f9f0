#include "platform/SVATimer.h"

#include <algorithm>

namespace lv {

TSVATimer::TSVATimer(QObject* owner)
    : QObject(owner)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { DoTimer(); });
}

TSVATimer::~TSVATimer()
{
    m_enabled = false;
    m_timer.stop();
}

void TSVATimer::arm()
{
    if (m_enabled && m_interval != 0)
        m_timer.start(static_cast<int>(std::min(m_interval, kMaxInterval)));
    else
        m_timer.stop();
}

void TSVATimer::setEnabled(bool value)
{
    if (value == m_enabled)
        return;
    m_enabled = value;
    arm();
}

void TSVATimer::setInterval(quint32 milliseconds)
{
    if (milliseconds == m_interval)
        return;
    // Re-arming counts the new period from the change.
    const bool wasEnabled = m_enabled;
    setEnabled(false);
    m_interval = milliseconds;
    setEnabled(wasEnabled);
}

void TSVATimer::setThreadPriority(int priority)
{
    m_priority = std::clamp(priority, 0, 6);
}

void TSVATimer::DoTimer()
{
    // A handler that runs a nested event loop must not get a second tick of the
    // same timer underneath it.
    if (!m_enabled || m_inHandler || !m_onTimer)
        return;
    QPointer<TSVATimer> self(this);
    m_inHandler = true;
    // A local copy keeps the handler alive if it destroys this component.
    const Handler handler = m_onTimer;
    try {
        handler(this);
    } catch (...) {
        // Periodic work reports its own errors; the next tick runs as usual.
    }
    if (self)
        m_inHandler = false;
}

} // namespace lv
