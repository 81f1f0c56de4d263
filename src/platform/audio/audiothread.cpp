#include "platform/audio/audiothread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <vector>

namespace audio {

namespace {

struct State {
    QMutex mutex;
    QThread* thread = nullptr;
    QObject* context = nullptr;
    bool shutDown = false;
    std::vector<std::function<void()>> atShutdown;
};

State& state() {
    static State s;
    return s;
}

void shutdown() {
    State& s = state();
    QThread* thread = nullptr;
    QObject* context = nullptr;
    std::vector<std::function<void()>> hooks;
    {
        QMutexLocker lock(&s.mutex);
        s.shutDown = true;
        thread = s.thread;
        context = s.context;
        hooks.swap(s.atShutdown);
        s.thread = nullptr;
        s.context = nullptr;
    }
    if (!thread)
        return;
    QMetaObject::invokeMethod(
        context,
        [context, &hooks] {
            for (const auto& hook : hooks)
                hook();
            delete context;
        },
        Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}

QObject* context() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.shutDown)
        return nullptr;
    if (!s.thread) {
        s.thread = new QThread;
        s.thread->setObjectName(QStringLiteral("audio"));
        s.context = new QObject;
        s.context->moveToThread(s.thread);
        s.thread->start(QThread::HighestPriority);
        qAddPostRoutine(&shutdown);
    }
    return s.context;
}

} // namespace

bool AudioThread::run(const std::function<void()>& fn) {
    QObject* ctx = context();
    if (!ctx)
        return false;
    if (QThread::currentThread() == ctx->thread())
        fn();
    else
        QMetaObject::invokeMethod(ctx, fn, Qt::BlockingQueuedConnection);
    return true;
}

void AudioThread::atShutdown(const std::function<void()>& fn) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.atShutdown.push_back(fn);
}

} // namespace audio
