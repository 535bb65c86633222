/* A run-time library that loads but exports none of the entry points the program looks up. */
int vnsm_noexport_marker(void)
{
    return 1;
}
