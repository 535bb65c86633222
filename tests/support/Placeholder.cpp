namespace vnsm_test_support_unit {}
