#include "app/Program.h"

#include <new>

#include "app/Unit1.h"
#include "platform/forms.h"

int ProgramMain()
{
    try {
        Application.Initialize();
        // A second start only brings the running cat's settings forward.
        if (!Application.ClaimSession()) return 0;
        Application.CreateForm(Form1);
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
