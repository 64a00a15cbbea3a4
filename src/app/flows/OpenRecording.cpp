#include "app/flows/OpenRecording.h"

namespace corvana::app {

bool CloseLeftOpenRecording(FlowContext& ctx, int& closedSession) {
    closedSession = 0;
    const LeftOpenSummary open = ctx.recorder.FindLeftOpen();
    if (!open.open) return true;
    const QString number = QString::number(open.session);
    if (!ctx.port.AskYesNo(QStringLiteral("На диске осталась незакрытая сессия %1 от прерванной записи.\r\n"
                                          "Файлы, записанные после нее, не будут видны.\r\n"
                                          "Закрыть эту сессию перед записью?")
                               .arg(number),
                           true)) {
        ctx.port.ShowMessage(QStringLiteral("Запись невозможна: на диске осталась незакрытая сессия %1.").arg(number),
                             false);
        return false;
    }
    ctx.SetStatus(QStringLiteral("Закрытие сессии %1...").arg(number));
    ctx.port.ProcessEvents();
    std::string error;
    if (!ctx.recorder.CloseLeftOpen(open, error)) {
        ctx.port.ShowMessage(
            QStringLiteral("Не удается закрыть сессию %1: %2").arg(number, QString::fromStdString(error)), true);
        return false;
    }
    closedSession = open.session;
    return true;
}

}  // namespace corvana::app
