// Placeholder so the library has a unit before its classes land.
