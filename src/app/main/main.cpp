// melvora: the program. Usage: melvora [file.enf | -r | -s]

#include <QApplication>

#include "app/AppIcons.h"
#include "app/CheckedMessageBox.h"
#include "app/Melvora4App.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/ui/QtMessageService.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Melvora");
    QApplication::setOrganizationName("Korvanta");
    QApplication::setDesktopFileName("melvora");
    QApplication::setWindowIcon(ProgramIcon());
    CQtMessageService messages(LoadResString(91324));
    messages.SetCheckedRunner(&RunCheckedMessageBox);
    SetMessageService(&messages);
    QStringList arguments = QApplication::arguments();
    // Drops the program's own name, so InitInstance gets what follows it; the options Qt handles
    // were already taken out by QApplication.
    arguments.removeFirst();
    int code = 0;
    {
        // The inner block destroys app before the service is withdrawn below, so its destructor
        // still runs with messages in place.
        CMelvora4App app;
        // A false result ends with code 0 and skips both the event loop and ExitInstance.
        if (!app.InitInstance(arguments)) {
            SetMessageService(nullptr);
            return 0;
        }
        code = QApplication::exec();
        app.ExitInstance();
    }
    SetMessageService(nullptr);
    return code;
}
