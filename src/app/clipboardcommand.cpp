#include "clipboardcommand.h"
