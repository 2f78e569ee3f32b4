#pragma once
// What every widget test suite sets up: a scratch folder and the fake
// services, made afresh for each test function and gone after it.

#include "FakeServices.h"
#include "TestSupport.h"

#include "ui/Main.h"
#include "ui/TextForm.h"
#include "ui/ypf.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QtGlobal>

#include <memory>

namespace kelvandor::testing {

// A window's menu or menu item by the name the design gives it (miOpen,
// popFileList, ...); a name the window does not have ends the test run.
template <class T>
T* NamedChild(const QObject& window, const char* name)
{
    T* child = window.findChild<T*>(QLatin1String(name));
    if (child == nullptr)
        qFatal("%s has no %s", qPrintable(window.objectName()), name);
    return child;
}
inline QAction* MenuItem(const QObject& window, const char* name)
{
    return NamedChild<QAction>(window, name);
}
inline QMenu* Menu(const QObject& window, const char* name)
{
    return NamedChild<QMenu>(window, name);
}
// The items of a submenu, in order.
inline QList<QAction*> MenuItems(const QObject& window, const char* name)
{
    return Menu(window, name)->actions();
}

class TWidgetTest : public QObject {
protected:
    // For a suite's init() and cleanup() slots; cleanup() frees its own
    // windows first, then calls EndTest().
    void StartTest()
    {
        Dir = std::make_unique<TempDir>();
        Fake = std::make_unique<TFakeServices>();
    }
    void EndTest()
    {
        Fake.reset();
        Dir.reset();
    }

    std::unique_ptr<TempDir> Dir;
    std::unique_ptr<TFakeServices> Fake;
};

// For suites that drive the main window with the two preview windows it
// hands members to.
class TPreviewWindowsTest : public TWidgetTest {
protected:
    void StartWindows()
    {
        StartTest();
        Main = std::make_unique<ui::TfrmDD>(QStringList{});
        Viewer = new ui::Tfrmypf(Main.get());
        Text = new ui::TfrmText(Main.get());
        Main->SetPreviewWindows(Viewer, Text);
    }
    void EndWindows()
    {
        Main.reset();
        EndTest();
    }

    std::unique_ptr<ui::TfrmDD> Main;
    ui::Tfrmypf* Viewer = nullptr;
    ui::TfrmText* Text = nullptr;
};

} // namespace kelvandor::testing
