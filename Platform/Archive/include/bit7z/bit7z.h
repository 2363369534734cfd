// The whole archive kit.
#pragma once

#include "bit7z/Bit7zLibrary.h"
#include "bit7z/BitArchiveReader.h"
#include "bit7z/BitException.h"
#include "bit7z/BitFormat.h"
#include "bit7z/PackageFileMode.h"
#include "bit7z/OverwriteMode.h"
