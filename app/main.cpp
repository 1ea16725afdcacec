#include "access/termination.h"
#include "app/application.h"
#include "app/sql.h"

int main(int argc, char** argv)
{
    timetable::Application app(argc, argv);
    timetable::loadRussianTranslation(app);
    TForm1 form;
    form.show();  // the access-mode dialog runs first and may end the run
    if (timetable::terminationRequested())
        return 0;
    return app.exec();
}
