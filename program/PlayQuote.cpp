#include "PlayQuote.h"

#include "MainUnit.h"

void PlayQuote(TForm1* form, vcl::AnsiString name, BYTE Wait, int Shout)
{
    // None of these results is tested: a name without a clip gives a null
    // pointer, which plays nothing and stops whatever plays.
    HRSRC found = FindResourceA(HMODULE{0}, name.c_str(), "WAVE");
    HGLOBAL loaded = LoadResource(HMODULE{0}, found);
    const void* sound = LockResource(loaded);

    if (Shout == 1) {
        form->Image2->SetVisible(false);
        form->Image3->SetVisible(true);
    }
    Form1->Update();  // the shouting face is on screen before a waiting clip holds us

    if (Wait)
        sndPlaySoundA(static_cast<LPCSTR>(sound), SND_NODEFAULT | SND_MEMORY);
    else
        sndPlaySoundA(static_cast<LPCSTR>(sound), SND_ASYNC | SND_NODEFAULT | SND_MEMORY);

    FreeResource(loaded);

    if (Shout == 1) {
        form->Image2->SetVisible(true);
        form->Image3->SetVisible(false);
    }
    Form1->Update();
}
