#include "app/flows/OpenRecording.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

#include "app/EngineText.h"
#include "app/Texts.h"

namespace corvana::app {

namespace {

// Closing can take minutes on a slow drive: it runs on a thread of its own
// while this thread shows the progress window and passes a cancel on.
bool CloseInBackground(FlowContext& ctx, const LeftOpenSummary& open, const QString& caption, std::string& error,
                       bool& cancelled) {
    std::atomic<bool> done{false};
    bool closed = false;
    std::thread worker([&] {
        closed = ctx.recorder.CloseLeftOpen(open, error);
        done = true;
    });
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer tick;
    auto check = [&] {
        if (ctx.CancelRequested()) {
            cancelled = true;
            ctx.recorder.CancelOperation();
        }
        if (done) {
            loop.quit();
            return;
        }
        // No end is known: the bar only shows that time passes.
        ctx.port.ShowProgress(caption, 0, 0);
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, check);
    tick.start(100);
    check();
    if (!done) loop.exec();
    worker.join();
    ctx.port.HideProgress();
    return closed;
}

}  // namespace

bool CloseLeftOpenRecording(FlowContext& ctx, int& closedSession) {
    closedSession = 0;
    const LeftOpenSummary open = ctx.recorder.FindLeftOpen();
    if (!open.open) return true;
    const QString number = QString::number(open.session);
    if (!ctx.port.AskYesNo(Texts::tr("На диске осталась незакрытая сессия %1 от прерванной записи.\r\n"
                                     "Файлы, записанные после нее, не будут видны.\r\n"
                                     "Закрыть эту сессию перед записью?")
                               .arg(number),
                           true)) {
        ctx.port.ShowMessage(Texts::tr("Запись невозможна: на диске осталась незакрытая сессия %1.").arg(number),
                             false);
        return false;
    }
    const QString caption = Texts::tr("Закрытие сессии %1...").arg(number);
    ctx.SetStatus(caption);
    std::string error;
    bool cancelled = false;
    const bool closed = CloseInBackground(ctx, open, caption, error, cancelled);
    // The user stopped: no write follows (the session may be closed by now).
    if (cancelled) return false;
    if (!closed) {
        ctx.port.ShowMessage(Texts::tr("Не удается закрыть сессию %1: %2").arg(number, EngineText(error)), true);
        return false;
    }
    closedSession = open.session;
    return true;
}

}  // namespace corvana::app
