#pragma once
// The tests use the host's MD5 under their own namespace.

#include "../../host/Md5.h"

namespace QuorTest {
using QuorHost::Md5;
}  // namespace QuorTest
