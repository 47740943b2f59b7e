/*
 * Reads addresses, default routes, links and nexthop objects from rtnetlink with libmnl. exchange
 * opens a fresh socket for each request, sends it, and feeds every answer to a per-kind callback
 * that parses attributes into rows. dump retries an interrupted dump with emptied rows. After an
 * address or route dump, device names are joined by index from a separate link dump. Routes that
 * name a nexthop object are resolved through a nexthop dump made only when needed.
 * link_carrier_state asks for one link by name with an ack instead of a dump.
 */
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/nexthop.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "common/os_error.h"
#include "platform/link_carrier.h"
#include "platform/netlink.h"

namespace zantry::platform {
namespace {

// Large enough for any dump part the kernel sends (it never exceeds 32 KiB).
constexpr std::size_t kDumpBufferSize = 32768;
// At most five tries in all: four interrupted dumps and a fifth that completes succeed, while a
// fifth interruption returns the EINTR text.
constexpr int kDumpAttempts = 5;

// Closes the socket on every return path of exchange.
struct SocketCloser {
  void operator()(mnl_socket* s) const { mnl_socket_close(s); }
};
using MnlSocket = std::unique_ptr<mnl_socket, SocketCloser>;

// Puts a request of `type` with `flags` and the family header `header` at the start of
// `buf`.
nlmsghdr* put_request(char* buf, std::uint16_t type, std::uint16_t flags, const void* header,
                      std::size_t header_len) {
  nlmsghdr* nlh = mnl_nlmsg_put_header(buf);
  nlh->nlmsg_type = type;
  nlh->nlmsg_flags = flags;
  // mnl_cb_run in exchange checks every answer against this sequence number.
  nlh->nlmsg_seq = static_cast<std::uint32_t>(::time(nullptr));
  // The family header goes straight after the netlink header, and nlmsg_len grows by header_len.
  std::memcpy(mnl_nlmsg_put_extra_header(nlh, header_len), header, header_len);
  return nlh;
}

// Sends the request put in `buf` (kDumpBufferSize bytes, reused for the answers) and
// feeds every answer to `cb` until the kernel's last: the end of a dump or an ack.
std::expected<void, int> exchange(char* buf, mnl_cb_t cb, void* data) {
  // A socket of its own for each call, so calls from different threads share nothing.
  MnlSocket nl(mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC));
  if (!nl) return std::unexpected(errno);
  // The kernel picks the port id; it is read back below so answers can be matched to it.
  if (mnl_socket_bind(nl.get(), 0, MNL_SOCKET_AUTOPID) < 0) return std::unexpected(errno);
  const auto* nlh = reinterpret_cast<const nlmsghdr*>(buf);
  // Sequence and port id are taken before the loop because buf is overwritten by the answers.
  const std::uint32_t seq = nlh->nlmsg_seq;
  const std::uint32_t portid = mnl_socket_get_portid(nl.get());

  if (mnl_socket_sendto(nl.get(), nlh, nlh->nlmsg_len) < 0) return std::unexpected(errno);
  for (;;) {
    ssize_t got = mnl_socket_recvfrom(nl.get(), buf, kDumpBufferSize);
    if (got < 0) return std::unexpected(errno);
    // mnl_cb_run gives MNL_CB_STOP at the dump's end or at a zero-error ack, MNL_CB_OK while more
    // parts follow, and -1 with errno set for a kernel error or an interrupted dump.
    int rc = mnl_cb_run(buf, static_cast<std::size_t>(got), seq, portid, cb, data);
    if (rc == MNL_CB_STOP) return {};
    if (rc < 0) return std::unexpected(errno);
  }
}

// Sends one dump request of `type` with the family header `header` and feeds every
// answer to `cb`. EINTR from libmnl means the dump was interrupted by a change
// (NLM_F_DUMP_INTR); the caller retries.
std::expected<void, int> dump_once(std::uint16_t type, const void* header, std::size_t header_len,
                                   mnl_cb_t cb, void* data) {
  // The 32 KiB buffer lives on the heap, not the stack.
  auto buf = std::make_unique<char[]>(kDumpBufferSize);
  put_request(buf.get(), type, NLM_F_REQUEST | NLM_F_DUMP, header, header_len);
  return exchange(buf.get(), cb, data);
}

template <typename Rows>
std::expected<void, std::string> dump(std::uint16_t type, const void* header, std::size_t header_len,
                                      mnl_cb_t cb, Rows& rows) {
  for (int attempt = 1;; ++attempt) {
    // Rows are emptied before each try so a part kept from an interrupted dump never leaves
    // duplicates.
    rows.clear();
    auto r = dump_once(type, header, header_len, cb, &rows);
    if (r) return {};
    // Any error other than EINTR ends the loop at once.
    if (r.error() != EINTR || attempt == kDumpAttempts) return std::unexpected(os_error_text(r.error()));
  }
}

// Validation as MNL_TYPE_U32 checks the payload is four bytes before it is read.
bool u32_attr(const nlattr* attr) { return mnl_attr_validate(attr, MNL_TYPE_U32) >= 0; }

// ---- links: index -> device name

using LinkNames = std::map<std::uint32_t, std::string>;

// The name pointer points into the receive buffer; link_cb copies it before the next answer
// overwrites it.
int link_attr_cb(const nlattr* attr, void* data) {
  if (mnl_attr_get_type(attr) == IFLA_IFNAME && mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) >= 0) {
    *static_cast<const char**>(data) = mnl_attr_get_str(attr);
  }
  return MNL_CB_OK;
}

// A link without a valid IFLA_IFNAME gets no entry, so name_of gives an empty name for its index.
int link_cb(const nlmsghdr* nlh, void* data) {
  auto* links = static_cast<LinkNames*>(data);
  auto* ifi = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
  const char* name = nullptr;
  mnl_attr_parse(nlh, sizeof(*ifi), link_attr_cb, &name);
  if (name) (*links)[static_cast<std::uint32_t>(ifi->ifi_index)] = name;
  return MNL_CB_OK;
}

std::expected<LinkNames, std::string> dump_links() {
  LinkNames links;
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  if (auto r = dump(RTM_GETLINK, &header, sizeof header, link_cb, links); !r) {
    return std::unexpected(r.error());
  }
  return links;
}

// An index missing from the link dump, including 0, gives an empty name.
std::string name_of(const LinkNames& links, std::uint32_t index) {
  auto it = links.find(index);
  return it == links.end() ? std::string() : it->second;
}

// ---- carrier of one link, by name

// IFF_LOWER_UP of <linux/if.h>, which clashes with <net/if.h>.
constexpr unsigned kLowerUp = 1u << 16;

// found is set only when the answer's own name equals name; up and ups then hold its state.
struct CarrierQuery {
  const std::string* name = nullptr;
  bool found = false;
  bool up = false;
  std::uint32_t ups = 0;
};

struct CarrierAttrs {
  const char* name = nullptr;
  std::uint32_t ups = 0;
};

// ups stays 0 when the kernel sends no IFLA_CARRIER_UP_COUNT.
int carrier_attr_cb(const nlattr* attr, void* data) {
  auto* a = static_cast<CarrierAttrs*>(data);
  if (mnl_attr_get_type(attr) == IFLA_IFNAME && mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) >= 0) {
    a->name = mnl_attr_get_str(attr);
  } else if (mnl_attr_get_type(attr) == IFLA_CARRIER_UP_COUNT && mnl_attr_validate(attr, MNL_TYPE_U32) >= 0) {
    a->ups = mnl_attr_get_u32(attr);
  }
  return MNL_CB_OK;
}

int carrier_cb(const nlmsghdr* nlh, void* data) {
  auto* query = static_cast<CarrierQuery*>(data);
  auto* ifi = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
  CarrierAttrs attrs;
  mnl_attr_parse(nlh, sizeof(*ifi), carrier_attr_cb, &attrs);
  // An answer whose name differs leaves found false, which link_carrier_state reports as kMissing.
  if (attrs.name && *query->name == attrs.name) {
    query->found = true;
    query->ups = attrs.ups;
    // The driver's carrier; an administratively down link hears nothing either.
    query->up = (ifi->ifi_flags & IFF_UP) && (ifi->ifi_flags & kLowerUp);
  }
  return MNL_CB_OK;
}

// ---- addresses

struct AddrAttrs {
  const nlattr* local = nullptr;
  const nlattr* address = nullptr;
  const nlattr* flags = nullptr;
};

int addr_attr_cb(const nlattr* attr, void* data) {
  auto* a = static_cast<AddrAttrs*>(data);
  switch (mnl_attr_get_type(attr)) {
    case IFA_LOCAL:
      // Only a four-byte payload, an IPv4 address, is taken.
      if (mnl_attr_get_payload_len(attr) == 4) a->local = attr;
      break;
    case IFA_ADDRESS:
      if (mnl_attr_get_payload_len(attr) == 4) a->address = attr;
      break;
    case IFA_FLAGS:
      if (u32_attr(attr)) a->flags = attr;
      break;
  }
  return MNL_CB_OK;
}

int addr_cb(const nlmsghdr* nlh, void* data) {
  auto* rows = static_cast<std::vector<NetlinkAddress>*>(data);
  auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(nlh));
  // Answers of another family are skipped, whatever the request asked.
  if (ifa->ifa_family != AF_INET) return MNL_CB_OK;
  AddrAttrs attrs;
  mnl_attr_parse(nlh, sizeof(*ifa), addr_attr_cb, &attrs);
  // IFA_LOCAL comes first because on a point-to-point link IFA_ADDRESS holds the peer; a message
  // with neither gives no row.
  const nlattr* addr = attrs.local ? attrs.local : attrs.address;
  if (!addr) return MNL_CB_OK;
  auto* bytes = static_cast<const std::uint8_t*>(mnl_attr_get_payload(addr));
  NetlinkAddress row;
  row.ifindex = ifa->ifa_index;
  row.address = Ipv4Addr(bytes[0], bytes[1], bytes[2], bytes[3]);
  row.prefix_len = ifa->ifa_prefixlen;
  // Falls back to the 8-bit ifa_flags when no IFA_FLAGS attribute came.
  const std::uint32_t flags = attrs.flags ? mnl_attr_get_u32(attrs.flags) : ifa->ifa_flags;
  // A leased address, which carries no IFA_F_PERMANENT, gives permanent false.
  row.permanent = (flags & IFA_F_PERMANENT) != 0;
  row.usable = (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED)) == 0;
  rows->push_back(std::move(row));
  return MNL_CB_OK;
}

// ---- routes

// A default route found in the dump; routes through a nexthop object (RTA_NH_ID)
// name no device of their own and are resolved after the dump.
struct RouteRow {
  NetlinkDefaultRoute route;
  std::uint32_t nh_id = 0;
};

struct RouteAttrs {
  const nlattr* table = nullptr;
  const nlattr* priority = nullptr;
  const nlattr* oif = nullptr;
  const nlattr* multipath = nullptr;
  const nlattr* nh_id = nullptr;
};

int route_attr_cb(const nlattr* attr, void* data) {
  auto* a = static_cast<RouteAttrs*>(data);
  switch (mnl_attr_get_type(attr)) {
    case RTA_TABLE:
      if (u32_attr(attr)) a->table = attr;
      break;
    case RTA_PRIORITY:
      if (u32_attr(attr)) a->priority = attr;
      break;
    case RTA_OIF:
      if (u32_attr(attr)) a->oif = attr;
      break;
    case RTA_MULTIPATH:
      a->multipath = attr;
      break;
    case RTA_NH_ID:
      if (u32_attr(attr)) a->nh_id = attr;
      break;
  }
  return MNL_CB_OK;
}

int route_cb(const nlmsghdr* nlh, void* data) {
  auto* rows = static_cast<std::vector<RouteRow>*>(data);
  auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(nlh));
  // Keeps only IPv4 unicast routes with destination length 0 that are not cloned cache entries;
  // blackhole and unreachable defaults are left out.
  if (rtm->rtm_family != AF_INET || rtm->rtm_dst_len != 0 || rtm->rtm_type != RTN_UNICAST ||
      (rtm->rtm_flags & RTM_F_CLONED)) {
    return MNL_CB_OK;
  }
  RouteAttrs attrs;
  mnl_attr_parse(nlh, sizeof(*rtm), route_attr_cb, &attrs);
  NetlinkDefaultRoute base;
  // RTA_TABLE holds the full 32-bit table id, which the 8-bit rtm_table cannot, for example table
  // 1000.
  base.table = attrs.table ? mnl_attr_get_u32(attrs.table) : rtm->rtm_table;
  base.priority = attrs.priority ? mnl_attr_get_u32(attrs.priority) : 0;
  if (!attrs.multipath) {
    // ifindex stays 0 without RTA_OIF, as for a route through a nexthop object, which is resolved
    // after the dump.
    base.ifindex = attrs.oif ? mnl_attr_get_u32(attrs.oif) : 0;
    rows->push_back({std::move(base), attrs.nh_id ? mnl_attr_get_u32(attrs.nh_id) : 0});
    return MNL_CB_OK;
  }
  // RTA_MULTIPATH is a packed array of rtnexthop records; libmnl has no walker for it.
  auto* pos = static_cast<const char*>(mnl_attr_get_payload(attrs.multipath));
  std::size_t left = mnl_attr_get_payload_len(attrs.multipath);
  while (left >= sizeof(rtnexthop)) {
    rtnexthop nh;
    std::memcpy(&nh, pos, sizeof nh);
    // Parsing stops at a record shorter than its header or reaching past the attribute; rows
    // pushed before it stay.
    if (nh.rtnh_len < sizeof nh || nh.rtnh_len > left) break;
    // Each next hop gets the base's table and priority, its own device, and nh_id 0.
    RouteRow row{base};
    row.route.ifindex = static_cast<std::uint32_t>(nh.rtnh_ifindex);
    rows->push_back(std::move(row));
    // Records are padded to RTNH_ALIGN: a length of 8 steps 8, a length of 14 steps 16.
    std::size_t step = RTNH_ALIGN(nh.rtnh_len);
    // A step reaching the attribute's end means that record was the last.
    if (step >= left) break;
    pos += step;
    left -= step;
  }
  return MNL_CB_OK;
}

// ---- nexthop objects: id -> device, or id -> member ids of a group

struct Nexthop {
  std::uint32_t oif = 0;
  std::vector<std::uint32_t> group;
};
using Nexthops = std::map<std::uint32_t, Nexthop>;

struct NexthopAttrs {
  const nlattr* id = nullptr;
  const nlattr* oif = nullptr;
  const nlattr* group = nullptr;
};

int nexthop_attr_cb(const nlattr* attr, void* data) {
  auto* a = static_cast<NexthopAttrs*>(data);
  switch (mnl_attr_get_type(attr)) {
    case NHA_ID:
      if (u32_attr(attr)) a->id = attr;
      break;
    case NHA_OIF:
      if (u32_attr(attr)) a->oif = attr;
      break;
    case NHA_GROUP:
      a->group = attr;
      break;
  }
  return MNL_CB_OK;
}

// A message without NHA_ID is skipped; otherwise operator[] creates or updates the entry, whose
// oif stays 0 when no NHA_OIF came.
int nexthop_cb(const nlmsghdr* nlh, void* data) {
  auto* nexthops = static_cast<Nexthops*>(data);
  NexthopAttrs attrs;
  mnl_attr_parse(nlh, sizeof(nhmsg), nexthop_attr_cb, &attrs);
  if (!attrs.id) return MNL_CB_OK;
  Nexthop& nh = (*nexthops)[mnl_attr_get_u32(attrs.id)];
  if (attrs.oif) nh.oif = mnl_attr_get_u32(attrs.oif);
  if (attrs.group) {
    auto* pos = static_cast<const char*>(mnl_attr_get_payload(attrs.group));
    // The member count is the payload length over sizeof(nexthop_grp); a trailing partial record
    // is ignored.
    for (std::size_t n = mnl_attr_get_payload_len(attrs.group) / sizeof(nexthop_grp); n > 0; --n) {
      nexthop_grp member;
      std::memcpy(&member, pos, sizeof member);
      nh.group.push_back(member.id);
      pos += sizeof member;
    }
  }
  return MNL_CB_OK;
}

// The devices of a nexthop object, a group's members in order; none when unknown.
std::vector<std::uint32_t> nexthop_devices(const Nexthops& nexthops, std::uint32_t id) {
  auto it = nexthops.find(id);
  if (it == nexthops.end()) return {};
  // A plain nexthop gives its single device, which is 0 when it named none.
  if (it->second.group.empty()) return {it->second.oif};
  std::vector<std::uint32_t> devices;
  for (std::uint32_t member : it->second.group) {
    auto m = nexthops.find(member);  // groups hold plain nexthops only, never groups
    // A missing member gives 0 in its place, so the count and order of the group are kept.
    devices.push_back(m == nexthops.end() ? 0 : m->second.oif);
  }
  return devices;
}

}  // namespace

std::expected<std::vector<NetlinkAddress>, std::string> dump_ipv4_addresses() {
  std::vector<NetlinkAddress> rows;
  ifaddrmsg header{};
  header.ifa_family = AF_INET;
  if (auto r = dump(RTM_GETADDR, &header, sizeof header, addr_cb, rows); !r) {
    return std::unexpected(r.error());
  }
  // Names are joined after the address dump; an index missing from the link dump keeps an empty
  // device.
  auto links = dump_links();
  if (!links) return std::unexpected(links.error());
  for (auto& row : rows) row.device = name_of(*links, row.ifindex);
  return rows;
}

std::expected<std::vector<NetlinkDefaultRoute>, std::string> dump_ipv4_default_routes() {
  std::vector<RouteRow> found;
  rtmsg header{};
  header.rtm_family = AF_INET;  // table 0: the kernel dumps every table
  if (auto r = dump(RTM_GETROUTE, &header, sizeof header, route_cb, found); !r) {
    return std::unexpected(r.error());
  }
  Nexthops nexthops;
  // The nexthop dump is skipped when no route names a nexthop object.
  if (std::any_of(found.begin(), found.end(), [](const RouteRow& r) { return r.nh_id != 0; })) {
    nhmsg nh_header{};
    // AF_UNSPEC asks for nexthop objects of every family.
    nh_header.nh_family = AF_UNSPEC;
    if (auto r = dump(RTM_GETNEXTHOP, &nh_header, sizeof nh_header, nexthop_cb, nexthops); !r) {
      return std::unexpected(r.error());
    }
  }
  auto links = dump_links();
  if (!links) return std::unexpected(links.error());
  std::vector<NetlinkDefaultRoute> rows;
  for (auto& row : found) {
    // A group route with nh_id 7 and members 3 and 4, where 3 has oif 2 and 4 is unknown, becomes
    // two rows with ifindex 2 and 0.
    std::vector<std::uint32_t> devices{row.route.ifindex};
    if (row.nh_id != 0) devices = nexthop_devices(nexthops, row.nh_id);
    // An unresolvable nexthop id still gives one row, with ifindex 0, so the route is not lost.
    if (devices.empty()) devices.push_back(0);
    for (std::uint32_t index : devices) {
      NetlinkDefaultRoute out = row.route;
      out.ifindex = index;
      if (index != 0) out.device = name_of(*links, index);
      rows.push_back(std::move(out));
    }
  }
  return rows;
}

// One link asked for by name, not a dump of every link: the server asks this between
// datagrams. The kernel also finds a link by one of its other names; the answer's own
// name must match, as in the list of links.
std::expected<LinkCarrierState, std::string> link_carrier_state(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ) return LinkCarrierState{};  // no link has it
  CarrierQuery query{.name = &name};
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  auto buf = std::make_unique<char[]>(kDumpBufferSize);
  // NLM_F_ACK without NLM_F_DUMP: the kernel answers the one link and then an ack, which stops
  // exchange.
  nlmsghdr* nlh = put_request(buf.get(), RTM_GETLINK, NLM_F_REQUEST | NLM_F_ACK, &header, sizeof header);
  // ifi_index stays 0, so the kernel finds the link by this name attribute.
  mnl_attr_put_strz(nlh, IFLA_IFNAME, name.c_str());
  if (auto r = exchange(buf.get(), carrier_cb, &query); !r) {
    // ENODEV is the kernel's answer for no link of that name, reported as kMissing, not as an
    // error.
    if (r.error() == ENODEV) return LinkCarrierState{};
    return std::unexpected(os_error_text(r.error()));
  }
  if (!query.found) return LinkCarrierState{};
  // A link that is up with a carrier that has come up three times gives {kUp, 3}.
  return LinkCarrierState{query.up ? LinkCarrier::kUp : LinkCarrier::kDown, query.ups};
}

}  // namespace zantry::platform
