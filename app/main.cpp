#include "app/application.h"
#include "app/sql.h"

int main(int argc, char** argv)
{
    timetable::Application app(argc, argv);
    timetable::loadRussianTranslation(app);
    TForm1 form;
    form.show();
    return app.exec();
}
