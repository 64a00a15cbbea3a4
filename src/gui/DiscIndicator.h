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

private:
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
};

}  // namespace corvana::gui
