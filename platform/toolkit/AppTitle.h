// The application's title: the toolkit's default, since the program sets none.
#pragma once

#include <QString>

// The program file's name without folder and extension, every letter after
// the first in lower case and the first left as it is.
QString ApplicationTitle();
