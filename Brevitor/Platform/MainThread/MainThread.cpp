#include "Brevitor/Platform/MainThread/MainThread.h"

namespace Brevitor::MainThread {

bool isCurrent()
{
    const auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

namespace Detail {

void enqueue(QObject* context, std::function<void(bool contextExists)> run)
{
    // Everything goes to the application object, so all work runs in the order it was queued;
    // the weak pointer tells at run time whether the context still exists. Without an
    // application, `run` goes unrun here.
    auto* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application, [context = QPointer<QObject>(context), run = std::move(run)] { run(!context.isNull()); },
        Qt::QueuedConnection);
}

} // namespace Detail

} // namespace Brevitor::MainThread
