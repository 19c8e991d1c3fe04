#pragma once
// A main window as the program has it after the reveal, with the message
// boxes recorded instead of shown.

#include "Application.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <memory>

struct TRecordedBox {
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon;
};

class TFormFixture {
public:
    TFormFixture() {
        ResetModuleState();
        Application::SetMessageBoxHook(
            [this](const QString& text, const QString& caption, QMessageBox::Icon icon) {
                Boxes.append({text, caption, icon});
            });
        Form1 = new TForm1;
        Form = Form1;
        // No test plays to the machine's sound output.
        Form->MediaPlayer->AudioSink = "fakesink sync=true";
        Form->setWindowFlag(Qt::FramelessWindowHint, false);
        Form->setWindowOpacity(1.0);
        Form->setAttribute(Qt::WA_ShowWithoutActivating, false);
        SetClientSize(DesignedClientWidth, DesignedClientHeight);
        Form->show();
        Form->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(Form);
    }

    // The outer width less the client width: the frame the platform reports.
    int FrameWidth() const { return Form->Width() - Form->width(); }

    ~TFormFixture() {
        delete Form;
        Form1 = nullptr;
        Application::SetMessageBoxHook({});
    }

    // The area below the menu bar.
    void SetClientSize(int width, int height) {
        Form->resize(width, height + Form->MainMenu->sizeHint().height());
    }

    QTreeWidgetItem* Root(int index) const { return Form->TreeView->topLevelItem(index); }

    TForm1* Form;
    QList<TRecordedBox> Boxes;
};
