# The scan's readers of outside bytes under libFuzzer (see zantry_fuzzer).
zantry_fuzzer(dns_name_fuzzer
  SOURCES components/scan/tests/fuzz/dns_name_fuzzer.cc components/scan/dns_name.cc common/text.cc
  SEEDS tests/fuzz/corpus
  MAX_LEN 600)
zantry_fuzzer(arp_table_fuzzer
  SOURCES components/scan/tests/fuzz/arp_table_fuzzer.cc components/scan/arp_table.cc
          ${ZANTRY_COMMON_FUZZ_SOURCES}
  SEEDS tests/fuzz/arp_seeds)
# The lookup's socket and thread code come along only to link; the target reads datagrams.
zantry_fuzzer(mdns_answer_fuzzer
  SOURCES components/scan/tests/fuzz/mdns_answer_fuzzer.cc components/scan/mdns.cc components/scan/dns_name.cc
          components/scan/name_lookup.cc components/scan/thread_launcher.cc platform/linux/udp_socket_linux.cc
          platform/linux/name_lookup_linux.cc ${ZANTRY_COMMON_FUZZ_SOURCES}
  SEEDS tests/fuzz/mdns_seeds
  MAX_LEN 512)
