#include "platform/audio/audiothread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace audio {

namespace {

// How long the shutdown waits for the thread to close the devices: an output that holds the
// thread then must not keep the program from ending.
constexpr int kShutdownMs = 2000;

struct State {
    QMutex mutex;
    QThread* thread = nullptr;
    QObject* context = nullptr;
    bool shutDown = false;
    std::vector<std::function<void()>> atShutdown;
    // Calls given up before they ended; while there are any, the thread is taken as stuck.
    std::atomic<int> late = 0;
};

State& state() {
    static State s;
    return s;
}

// One call carried over to the audio thread, shared by the caller and the thread so that either
// may be the last to let go of it.
struct Call {
    std::function<void()> fn;
    QMutex mutex;
    QWaitCondition ended;
    bool done = false;
    bool givenUp = false;
};

void runCall(const std::shared_ptr<Call>& call) {
    {
        QMutexLocker lock(&call->mutex);
        if (call->givenUp) {
            --state().late;
            return;
        }
    }
    call->fn();
    QMutexLocker lock(&call->mutex);
    call->done = true;
    if (call->givenUp)
        --state().late;
    call->ended.wakeAll();
}

AudioThread::Answer callOn(QObject* context, const std::function<void()>& fn, int boundMs) {
    State& s = state();
    if (s.late.load() > 0)
        return AudioThread::Answer::Late;
    auto call = std::make_shared<Call>();
    call->fn = fn;
    QMetaObject::invokeMethod(
        context, [call] { runCall(call); }, Qt::QueuedConnection);
    const QDeadlineTimer deadline(boundMs);
    QMutexLocker lock(&call->mutex);
    while (!call->done) {
        if (!call->ended.wait(&call->mutex, deadline))
            break;
    }
    if (call->done)
        return AudioThread::Answer::Given;
    call->givenUp = true;
    ++s.late;
    return AudioThread::Answer::Late;
}

void endAtOnce(int status, void*) {
    std::fflush(nullptr);
    std::_Exit(status);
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
    // A thread still held by an earlier call gets a while to come back.
    const QDeadlineTimer deadline(kShutdownMs);
    while (s.late.load() > 0 && !deadline.hasExpired())
        QThread::msleep(10);
    const auto answer = callOn(
        context,
        [context, hooks] {
            for (const auto& hook : hooks)
                hook();
            delete context;
        },
        int(deadline.remainingTime()));
    if (answer != AudioThread::Answer::Given) {
        // An output still holds the thread. Freeing what it uses under it would abort the
        // process, so the process ends, with its status, before anything is freed: the program
        // has been closed already.
        on_exit(endAtOnce, nullptr);
        return;
    }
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

AudioThread::Answer AudioThread::call(const std::function<void()>& fn, int boundMs) {
    QObject* ctx = context();
    if (!ctx)
        return Answer::ShutDown;
    if (QThread::currentThread() == ctx->thread()) {
        fn();
        return Answer::Given;
    }
    return callOn(ctx, fn, boundMs);
}

void AudioThread::post(const std::function<void()>& fn) {
    if (QObject* ctx = context())
        QMetaObject::invokeMethod(ctx, fn, Qt::QueuedConnection);
}

void AudioThread::atShutdown(const std::function<void()>& fn) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.atShutdown.push_back(fn);
}

} // namespace audio
