// The two speed windows: TForm9 before blanking (quick, full or cancel) and
// TForm6 before an image file is written (OK or cancel).
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvana::gui {

class EraseSpeedWindow : public QDialog {
    Q_OBJECT
public:
    // The results besides Rejected: Button1 quick blanking, Button2 full blanking.
    enum Result { Quick = QDialog::Accepted, Full = 2 };

    explicit EraseSpeedWindow(QWidget* parent = nullptr);
    void Load(const QStringList& speeds, int speedIndex);
    int SpeedIndex() const;

private:
    QComboBox* cbSpeed_;
};

class ImageSpeedWindow : public QDialog {
    Q_OBJECT
public:
    explicit ImageSpeedWindow(QWidget* parent = nullptr);
    // label: "Запись из "<file>"" (Label2).
    void Load(const QStringList& speeds, int speedIndex, const QString& label);
    int SpeedIndex() const;

private:
    QComboBox* cbSpeed_;
    QLabel* label2_;
};

}  // namespace corvana::gui
