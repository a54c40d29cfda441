#pragma once
// Every user-visible title of the front end is an English text that is also
// its key into the catalogue of the interface language.

#include "core/display_names.h"
#include "core/localization.h"
