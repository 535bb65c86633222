# The splash draws with the kit's renderer into an SDL window of its own.
target_link_libraries(${VNSM_TARGET} PRIVATE vnsm_soui)
