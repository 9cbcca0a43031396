#include "core/ArchiveWriter.h"

#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace monitor {

TArchiveWriter::TArchiveWriter(QObject* parent) : QObject(parent)
{
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("archive writer"));
    m_thread->start();
}

TArchiveWriter::~TArchiveWriter()
{
    {
        QMutexLocker locker(&m_lock);
        m_stopping = true;
        m_changed.wakeAll();
    }
    m_thread->wait();
    delete m_thread;
}

bool TArchiveWriter::Submit(const QString& xcl, const TProtocol& protocol, const QDateTime& now)
{
    auto copy = std::make_shared<const TProtocol>(protocol);
    QMutexLocker locker(&m_lock);
    if (int(m_jobs.size()) + m_running >= MaxPending)
        return false;
    m_jobs.push_back({xcl, std::move(copy), now});
    m_changed.wakeAll();
    return true;
}

int TArchiveWriter::Pending() const
{
    QMutexLocker locker(&m_lock);
    return int(m_jobs.size()) + m_running;
}

void TArchiveWriter::Flush()
{
    QMutexLocker locker(&m_lock);
    while (!m_jobs.empty() || m_running > 0)
        m_changed.wait(&m_lock);
}

void TArchiveWriter::run()
{
    QMutexLocker locker(&m_lock);
    for (;;) {
        while (m_jobs.empty() && !m_stopping)
            m_changed.wait(&m_lock);
        if (m_jobs.empty())
            return; // stopping, and everything is written
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = 1;
        locker.unlock();
        const TArchiveResult result = Archive(job.xcl, *job.protocol, job.now, nullptr, BusyTimeOutMs);
        // Queued to this object: a result that comes after the owner is gone is dropped with it.
        QMetaObject::invokeMethod(
            this, [this, result] { Q_EMIT Written(result); }, Qt::QueuedConnection);
        locker.relock();
        m_running = 0;
        m_changed.wakeAll();
    }
}

} // namespace monitor
