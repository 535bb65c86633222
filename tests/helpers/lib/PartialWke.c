/* An engine library with only two of the web engine's entry points. */
void wkeInitializeEx(const void* settings)
{
    (void)settings;
}

void wkeShutdown(void)
{
}
