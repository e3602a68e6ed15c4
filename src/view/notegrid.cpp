#include "notegrid.h"
