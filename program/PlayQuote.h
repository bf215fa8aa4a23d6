// Every sound the program makes goes through PlayQuote.
#pragma once

#include "vcl/Classes.h"
#include "winapi/winapi.h"

class TForm1;

// Plays the clip `name` (a WAVE resource, any case). With Wait the call
// returns when the clip has ended, otherwise at once; with Shout = 1 the
// shouting portrait shows while it plays.
void PlayQuote(TForm1* form, vcl::AnsiString name, BYTE Wait, int Shout);
