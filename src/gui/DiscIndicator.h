// The project size and disc usage indicator below the project tree: counts,
// total size, the disc's capacity, the bar (old data, project, free space)
// and the lamp.
#pragma once

#include <QWidget>

#include "app/Sizes.h"

class QLabel;
class QFrame;

namespace corvana::gui {

class DiscIndicator : public QWidget {
    Q_OBJECT
public:
    explicit DiscIndicator(QWidget* parent = nullptr);

    // Client width of the bar (Panel14): the scale of the computation.
    int BarWidth() const;
    void Show(const app::IndicatorState& state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the three parts in the bar: the widths of the last state,
    // scaled from the width they were computed for to the bar's width now.
    // The parts set no minimum size, so the bar never widens the window.
    void PlaceParts();

    QLabel* label11_;
    QLabel* label12_;
    QLabel* label13_;
    QLabel* label18_;
    QLabel* label19_;
    QFrame* panel14_;
    QFrame* pOld_;
    QFrame* pNew_;
    QFrame* pFree_;
    QFrame* iErr_;
    int oldWidth_ = 0;
    int freeWidth_ = 0;
    int computedFor_ = 0;  // the bar width the state was computed for
};

}  // namespace corvana::gui
