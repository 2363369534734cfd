// JOVClient entry point.
#include "CLogger.h"

int main(int argc, char** argv) {
    LOG_WARN(CLogger::getOutPutMsg("JOVClient started from {}"), "main", argc > 0 ? argv[0] : "");
    return 0;
}
