#include "app/Program.h"

#include <new>

#include "app/Unit1.h"
#include "platform/forms.h"

int ProgramMain(StartVerb verb)
{
    try {
        Application.Initialize();
        // A second start only hands its verb to the running cat.
        if (!Application.ClaimSession(verb)) return 0;
        // Nothing runs that could be ended.
        if (verb == StartVerb::Quit) return 0;
        Application.CreateForm(Form1);
        Form1->OpenAtStart(verb);
        Application.Run();
    } catch (const Exception& e) {
        Application.ShowException(e);
    } catch (const std::bad_alloc&) {
        Application.ShowException(Exception(OutOfMemoryMessage));
    }
    // The platform's shutdown: the windows go, the overlay taking its cat with it.
    Application.DestroyForms();
    Form1 = nullptr;
    return 0;
}
