# The scan's readers of outside bytes under libFuzzer (see zantry_fuzzer).
zantry_fuzzer(dns_name_fuzzer
  SOURCES components/scan/tests/fuzz/dns_name_fuzzer.cc components/scan/dns_name.cc common/text.cc
  SEEDS tests/fuzz/corpus
  MAX_LEN 600)
zantry_fuzzer(arp_table_fuzzer
  SOURCES components/scan/tests/fuzz/arp_table_fuzzer.cc components/scan/arp_table.cc
          ${ZANTRY_COMMON_FUZZ_SOURCES}
  SEEDS tests/fuzz/arp_seeds)
