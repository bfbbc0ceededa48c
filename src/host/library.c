/* The shared library's own translation unit: its code comes whole from the
 * engine's core library, and its version script keeps the exported set to
 * the entry points. */
