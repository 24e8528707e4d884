#include "menu_kit_fixture.h"
