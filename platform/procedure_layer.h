// Force-included by the build into every source of the procedures: the
// driver manager and the fibers are reached only through the platform
// services (the toolkit's headers are not on the procedures' include path).
#pragma GCC poison SQLHANDLE SQLHENV SQLHDBC SQLHSTMT boost
