#include "CFacadeBase.h"

// Out of line so that the class's type information lives in JOVCComm alone.
CFacadeBase::~CFacadeBase() = default;
