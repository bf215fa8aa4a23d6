// How the binding's functions are declared. The executable does not link Qt:
// the binding is a shared library of its own (libgrumpel-qt.so), loaded when
// the program first needs a window, so that the program's start-up, its main
// form's creation and the greeting among it, runs before Qt's libraries are
// mapped. So each function of the binding is declared once, in the header
// of the unit it binds, as
//
//     GRUMPEL_BINDING(result, name, (parameters), (arguments))
//
// which is a plain declaration everywhere but in the two places that make
// the crossing: the library exports each function under a name of its own
// (qt/binding.cpp), and the executable's function of the same name loads the
// library on first use and calls on through that export (loader/binding.cpp).
// `arguments` passes the parameters on: their names, moved where they are
// taken by value.
#pragma once

#ifndef GRUMPEL_BINDING
#define GRUMPEL_BINDING(result, name, parameters, arguments) result name parameters;
#endif
