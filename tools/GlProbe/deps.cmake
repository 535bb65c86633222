# The probe asks SDL for the renderer the kit would take and checks it as the kit does.
target_link_libraries(${VNSM_TARGET} PRIVATE vnsm_soui)
