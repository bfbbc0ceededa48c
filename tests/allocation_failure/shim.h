/* Controls of the allocation-failure shim (shim.c). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* From now on, on this thread, the n-th allocation call fails. */
void shim_arm(long n);
/* Stops failing and counting; gives the number of calls counted. */
long shim_disarm(void);
/* Calls between these two are the host's own and are not counted. */
void shim_enter_host(void);
void shim_leave_host(void);

#ifdef __cplusplus
}
#endif
