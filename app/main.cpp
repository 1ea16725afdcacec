#include "access/termination.h"
#include "app/application.h"
#include "app/sql.h"

int main(int argc, char** argv)
{
    timetable::Application app(argc, argv);
    timetable::loadRussianTranslation(app);
    TForm1 form;
    form.show();  // the access-mode dialog runs inside, before the window is on screen
    if (timetable::terminationRequested())
        return 0;  // refused at the dialog: the window never becomes usable
    return app.exec();
}
