// What the requests about certificates do.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brenic/MessageFactory.h"
#include "manage/AuthorityKeys.h"
#include "manage/Endings.h"
#include "manage/RegistrarFixture.h"
#include "store/RevokedFile.h"

namespace brenic::master {
namespace {

using testing::HasSubstr;

TEST_F(RegistrarTest, IssuesACertificateThatItRemembers) {
  const auto managed = Register(Issue("node"));
  ASSERT_TRUE(managed);
  const auto& reply = static_cast<const IssuedClientMsg&>(*managed->m_Reply);
  ASSERT_EQ(Named("node").size(), 1u);
  const ClientRecord client = Named("node")[0];
  EXPECT_EQ(client.m_Serial, SerialOfPem(reply.m_Certificate.str()));
  EXPECT_EQ(client.m_Issued, k_Begin);
  EXPECT_EQ(client.m_Expires, k_Begin + 730 * k_WholeDay);
  EXPECT_EQ(reply.m_Address, "farm.example:9000");
  EXPECT_EQ(reply.m_Authorities, String(m_Store->LoadMaster().m_Authority.m_Certificate));
  EXPECT_THAT(managed->m_Done.str(),
              HasSubstr("for the component 'node' with the serial number " + client.m_Serial));
}

TEST_F(RegistrarTest, RefusesANameThatIsTakenUnlessItIsToBeRenewed) {
  (void)Register(Issue("node"));
  EXPECT_THAT(Told(Issue("node")), HasSubstr("refused: There is already a client 'node'"));
  EXPECT_THAT(Told(Renewal("nodes")), HasSubstr("refused: There is no client 'nodes'"));
  EXPECT_EQ(Named("node").size(), 1u);
  m_Now += 1000 * k_WholeDay; // it has ended, and the name is taken all the same
  EXPECT_THAT(Told(Issue("node")), HasSubstr("refused"));
  (void)Register(Revocation("node"));
  EXPECT_THAT(Told(Issue("node")), HasSubstr("Issued")) << "a revoked one is nobody's";
}

TEST_F(RegistrarTest, ARenewalLetsTheEarlierOneRunOut) {
  (void)Register(Issue("node"));
  m_Now += 100 * k_WholeDay;
  const auto managed = Register(Renewal("node"));
  ASSERT_TRUE(managed) << managed.Reason();
  EXPECT_TRUE(managed->m_Dismissed.empty());
  const auto both = Named("node");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].m_Expires, m_Now + 14 * k_WholeDay);
  EXPECT_EQ(both[1].m_Expires, m_Now + 730 * k_WholeDay);
  EXPECT_EQ(both[1].m_Role, Role::k_Component);
  m_Now += 20 * k_WholeDay;
  (void)Register(Renewal("node", 400));
  EXPECT_EQ(Named("node")[0].m_Expires, k_Begin + 114 * k_WholeDay) << "what has ended does not come back";
}

TEST_F(RegistrarTest, WhatIsIssuedWhileTheClockIsInDoubtIsValidByBothTimes) {
  for (const int64_t ahead : {100 * k_WholeDay, -100 * k_WholeDay}) {
    m_Ahead = ahead;
    const String name = ahead > 0 ? "ahead" : "behind";
    const auto managed = Register(Issue(name));
    ASSERT_TRUE(managed);
    const Validity validity =
        ValidityOf(static_cast<const IssuedClientMsg&>(*managed->m_Reply).m_Certificate.str());
    EXPECT_EQ(validity.m_Begin, m_Now + std::min<int64_t>(ahead, 0) - 60 * 60 * 1000) << name;
    EXPECT_EQ(validity.m_End, m_Now + std::max<int64_t>(ahead, 0) + 730 * k_WholeDay) << name;
    EXPECT_EQ(Named(name)[0].m_Expires, validity.m_End);
    EXPECT_THAT(managed->m_Done.str(),
                HasSubstr("; the machine's clock is in doubt, so days are counted from " +
                          Time(m_Now + std::max<int64_t>(ahead, 0)).Format("%Y-%m-%d").str()));
  }
  m_Ahead = 0;
  EXPECT_THAT(Told(Issue("node")), testing::Not(HasSubstr("doubt")));
  m_Ahead = -1000 * k_WholeDay;
  (void)Register(Hosts({"more.example"}));
  (void)Register(RenewAuthorityMsg());
  const MasterRecord master = m_Store->LoadMaster();
  for (const std::string& made : {master.m_Server.m_Certificate, master.m_Authority.m_Certificate})
    EXPECT_LT(ValidityOf(made).m_Begin, m_Now + m_Ahead) << "clients may go by the same clock";
}

TEST_F(RegistrarTest, AnAuthorityIsNotMadeForLongerBecauseTheClockIsAhead) {
  m_Ahead = 70 * 365 * k_WholeDay;
  (void)Register(RenewAuthorityMsg());
  EXPECT_EQ(ValidityOf(m_Store->LoadMaster().m_Authority.m_Certificate).m_End,
            m_Now + k_AuthorityDays * k_WholeDay);
}

TEST_F(RegistrarTest, AnOverlapIsNotCutShortByAClockInDoubt) {
  for (const int64_t ahead : {100 * k_WholeDay, -100 * k_WholeDay}) {
    m_Ahead = ahead;
    const String name = ahead > 0 ? "ahead" : "behind";
    (void)Register(Issue(name));
    m_Now += k_WholeDay;
    (void)Register(Renewal(name));
    EXPECT_EQ(Named(name)[0].m_Expires, m_Now + std::max<int64_t>(ahead, 0) + 14 * k_WholeDay) << name;
    (void)Register(Renewal(name, 0));
    EXPECT_EQ(Named(name)[0].m_Expires, m_Now) << "none is none";
  }
}

TEST_F(RegistrarTest, TheMasterIsValidForUpToAHundredHosts) {
  rlib::vector<String> hosts;
  for (int i = 0; i != 97; ++i) // besides the three that there are
    hosts.push_back("host" + String(std::to_string(i)) + ".example");
  EXPECT_THAT(Told(Hosts(hosts)), HasSubstr("host9.example and 90 more"));
  EXPECT_EQ(HostsOf(m_Store->LoadMaster().m_Server).size(), 100u);
  EXPECT_EQ(Told(Hosts({"one.more"})), "refused: The Master's certificate is valid for at most 100 hosts");
  EXPECT_EQ(HostsOf(m_Store->LoadMaster().m_Server).size(), 100u);
}

TEST_F(RegistrarTest, ARenewalWithAnotherRoleChangesItForAll) {
  (void)Register(Issue("node", "administrator"));
  const std::string first = Named("node")[0].m_Serial;
  const auto managed = Register(Renewal("node", 14, "component"));
  ASSERT_TRUE(managed);
  EXPECT_EQ(managed->m_Dismissed, std::vector<std::string>{first});
  for (const ClientRecord& client : Named("node"))
    EXPECT_EQ(client.m_Role, Role::k_Component);
}

TEST_F(RegistrarTest, NothingIsIssuedBeyondTheAuthoritysEnd) {
  m_Now = k_Begin + (k_AuthorityDays - 100) * k_WholeDay;
  ASSERT_TRUE(Register(Issue("node")));
  EXPECT_EQ(Named("node")[0].m_Expires, k_Begin + k_AuthorityDays * k_WholeDay);
  m_Now += 100 * k_WholeDay;
  EXPECT_THAT(Told(Issue("late")), HasSubstr("refused: Authority 1 ended on"));
}

TEST_F(RegistrarTest, RefusesWhatMakesNoSense) {
  EXPECT_THAT(Told(Issue("", "component")), HasSubstr("refused: The client's name cannot be used"));
  EXPECT_THAT(Told(Issue("a\nb", "component")), HasSubstr("refused: The client's name cannot be used"));
  EXPECT_THAT(Told(Issue("a", "king")), HasSubstr("refused: There is no role 'king'"));
  EXPECT_THAT(Told(Issue("a", "")), HasSubstr("refused: A new client needs a role"));
  IssueClientMsg message = Issue("a");
  message.m_Days = 100'000;
  EXPECT_THAT(Told(message), HasSubstr("refused: A certificate is valid for at most"));
  message = Issue("a");
  message.m_PublicKey = "rubbish";
  EXPECT_THAT(Told(message), HasSubstr("refused: Cannot make a certificate"));
  message = Renewal("admin", -1);
  EXPECT_THAT(Told(message), HasSubstr("refused: The overlap is"));
  EXPECT_EQ(m_Store->Clients().size(), 1u);
}

TEST_F(RegistrarTest, RevokesByNameAndBySerialNumber) {
  (void)Register(Issue("node"));
  (void)Register(Renewal("node"));
  const std::string first = Named("node")[0].m_Serial;
  std::string upper = first;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const auto one = Register(Revocation(upper));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->m_Dismissed, std::vector<std::string>{first});
  EXPECT_EQ(m_Store->FindClient(first)->m_Revoked, k_Begin);
  EXPECT_THAT(Told(Revocation(first)), HasSubstr("refused: The certificate of 'node' is revoked already"));
  EXPECT_THAT(Told(Revocation("node")), HasSubstr("Revoked the certificate of 'node'"));
  EXPECT_THAT(Told(Revocation("node")), HasSubstr("refused: All certificates of 'node' are revoked already"));
  EXPECT_THAT(Told(Revocation("nobody")),
              HasSubstr("refused: There is no client and no certificate 'nobody'"));
}

TEST_F(RegistrarTest, RevokesNothingThatARestoreCouldNotBeTold) {
  (void)Register(Issue("node"));
  WriteTextFile(RevokedFile(m_Folder.Name()).c_str(), "");
  ASSERT_EQ(chmod(RevokedFile(m_Folder.Name()).c_str(), 0400), 0);
  ASSERT_EQ(chmod(m_Folder.Name().c_str(), 0755), 0);
  const bool isRoot = geteuid() == 0; // who may write all
  ASSERT_EQ(isRoot ? seteuid(65534) : 0, 0);
  const std::string told = Told(Revocation("node"));
  ASSERT_EQ(isRoot ? seteuid(0) : 0, 0);
  EXPECT_THAT(
      told,
      HasSubstr("refused: Nothing was revoked, since a restored backup could not be told: Cannot open"));
  EXPECT_FALSE(Named("node")[0].m_Revoked);
  EXPECT_EQ(ReadTextFile(RevokedFile(m_Folder.Name()).c_str()), "");
}

TEST_F(RegistrarTest, RevokesNothingWhereTheListForRestoresCannotBeUsed) {
  (void)Register(Issue("node"));
  const Path file = RevokedFile(m_Folder.Name());
  WriteTextFile(file.c_str(), "junk\n");
  const std::string told = Told(Revocation("node"));
  EXPECT_THAT(told, HasSubstr("refused: Nothing was revoked, since a restored backup could not be told: "
                              "Line 1 of '" +
                              file.str().str() + "' is not"));
  EXPECT_THAT(told, HasSubstr("move the file away and revoke again"));
  EXPECT_FALSE(Named("node")[0].m_Revoked);
  EXPECT_EQ(ReadTextFile(file.c_str()), "junk\n");
}

TEST_F(RegistrarTest, ARevocationCompletesTheListForRestores) {
  const Path file = RevokedFile(m_Folder.Name());
  for (const char* name : {"one", "two", "three"})
    (void)Register(Issue(name));
  EXPECT_TRUE(Register(Revocation("one")));
  unlink(file.c_str());
  EXPECT_TRUE(Register(Revocation("two")));
  EXPECT_THAT(ReadTextFile(file.c_str()), HasSubstr(Named("one")[0].m_Serial + " one\n"));
  EXPECT_THAT(ReadTextFile(file.c_str()), HasSubstr(Named("two")[0].m_Serial + " two\n"));
  WriteTextFile(file.c_str(), "");
  EXPECT_FALSE(Register(Revocation("two"))); // is revoked already
  EXPECT_THAT(ReadTextFile(file.c_str()), HasSubstr(Named("one")[0].m_Serial + " one\n"));
}

TEST_F(RegistrarTest, ChangesTheHostsAndTheAddressThatFollowsThem) {
  EXPECT_THAT(Told(Hosts({"new.example"})), HasSubstr("new credentials name farm.example:9000"));
  EXPECT_EQ(HostsOf(m_Store->LoadMaster().m_Server),
            (std::vector<std::string>{"new.example", "farm.example", "localhost", "127.0.0.1"}));
  EXPECT_THAT(Told(Hosts({}, {"farm.example"})), HasSubstr("new credentials name new.example:9000"));
  EXPECT_EQ(m_Store->LoadMaster().m_Address, "new.example:9000");
  EXPECT_THAT(Told(Hosts({}, {"elsewhere"})),
              HasSubstr("refused: The Master's certificate is not valid for"));
  EXPECT_THAT(Told(Hosts({"a b"})), HasSubstr("refused: 'a b' is no host name"));
  EXPECT_THAT(Told(Hosts({"localhost"})), HasSubstr("refused: The Master's certificate is valid for these"));
  EXPECT_THAT(Told(Hosts({}, {"new.example", "localhost", "127.0.0.1"})),
              HasSubstr("refused: A Master that is"));
}

TEST_F(RegistrarTest, RenewsTheMastersOwnCertificateWhenItIsNearItsEnd) {
  EXPECT_FALSE(IsRenewalDue(*m_Store, m_Now));
  EXPECT_THAT(Told(RenewMasterMsg()), HasSubstr("refused: Nothing"));
  m_Now += (730 - 89) * k_WholeDay;
  EXPECT_TRUE(IsRenewalDue(*m_Store, m_Now));
  EXPECT_THAT(Told(RenewMasterMsg()), HasSubstr("Renewed the Master's certificate"));
  EXPECT_EQ(ValidityOf(m_Store->LoadMaster().m_Server.m_Certificate).m_End, m_Now + 730 * k_WholeDay);
  EXPECT_FALSE(IsRenewalDue(*m_Store, m_Now));
  // Towards the authority's end not each day anew.
  m_Now = k_Begin + (k_AuthorityDays - 50) * k_WholeDay;
  EXPECT_TRUE(Register(RenewMasterMsg()));
  m_Now += 2 * k_WholeDay;
  EXPECT_FALSE(IsRenewalDue(*m_Store, m_Now));
}

TEST_F(RegistrarTest, TheAuthorityIsRolledOver) {
  (void)Register(Issue("old"));
  const std::string first = m_Store->LoadMaster().m_Authority.m_Certificate;
  EXPECT_THAT(Told(Revocation("admin")), HasSubstr("Revoked")); // of which no end is known
  m_Now += 300 * k_WholeDay;
  EXPECT_THAT(Told(RenewAuthorityMsg()), HasSubstr("until 2029-01-14"));
  EXPECT_THAT(Told(RenewAuthorityMsg()), HasSubstr("refused: A new authority signs already"));
  const auto issued = Register(Issue("new"));
  ASSERT_TRUE(issued);
  const auto& reply = static_cast<const IssuedClientMsg&>(*issued->m_Reply);
  EXPECT_EQ(reply.m_Authorities.str(), first + m_Store->LoadMaster().m_Authority.m_Certificate);
  EXPECT_EQ(Named("new")[0].m_Authority, 2);
  (void)Register(Hosts({"more.example"}));
  EXPECT_EQ(m_Store->LoadMaster().m_ServerAuthority, 1) << "clients of the first one trust no other";

  m_Now = k_Begin + 729 * k_WholeDay;
  (void)Register(RenewMasterMsg());
  EXPECT_EQ(m_Store->LoadMaster().m_ServerAuthority, 1);
  m_Now = k_Begin + 731 * k_WholeDay;
  EXPECT_TRUE(IsRenewalDue(*m_Store, m_Now));
  EXPECT_THAT(Told(RenewMasterMsg()), HasSubstr("The earlier authority is not trusted any more"));
  const MasterRecord master = m_Store->LoadMaster();
  EXPECT_EQ(master.m_ServerAuthority, 2);
  ASSERT_EQ(master.m_Authorities.size(), 1u);
  EXPECT_FALSE(IsRenewalDue(*m_Store, m_Now));
  EXPECT_THAT(Told(RenewAuthorityMsg()), HasSubstr("Made a new authority")) << "the next one may follow";
}

TEST_F(RegistrarTest, TheAuthoritysKeyMoves) {
  const std::string exported = ExportAuthority(m_Store->LoadMaster());
  MoveAuthorityMsg message;
  EXPECT_EQ(Told(message),
            "The key of authority 1 is not here any more: this Master issues and renews nothing");
  EXPECT_EQ(ExportAuthority(m_Store->LoadMaster()), "");
  EXPECT_THAT(Told(Issue("node")),
              HasSubstr("refused: This Master does not hold the key of authority 1: ask"));
  EXPECT_THAT(Told(Hosts({"x"})),
              HasSubstr("refused: This Master does not hold the key of authority 1: ask"));
  m_Now += 700 * k_WholeDay;
  EXPECT_FALSE(IsRenewalDue(*m_Store, m_Now));
  message.m_Keys = MakeKey().m_Private;
  EXPECT_THAT(Told(message), HasSubstr("refused: The file holds no key of this farm's authority"));
  message.m_Keys = "-----BEGIN PRIVATE KEY-----\nrubbish\n-----END PRIVATE KEY-----\n";
  EXPECT_THAT(Told(message), HasSubstr("refused: The file holds no key of this"));
  message.m_Keys = "rubbish";
  EXPECT_THAT(Told(message), HasSubstr("refused: The file holds no private key"));
  message.m_Keys = exported;
  EXPECT_THAT(Told(message), HasSubstr("The key of authority 1 is here: this Master issues"));
  EXPECT_THAT(Told(message), HasSubstr("refused: The key of authority 1 is here: this Master issues "
                                       "certificates; the file holds no other key"));
  EXPECT_THAT(Told(Issue("node")), HasSubstr("Issued"));
}

TEST_F(RegistrarTest, TellsOfWhichAuthorityTheKeyIsHere) {
  (void)Register(Issue("old"));
  MoveAuthorityMsg import, forget;
  import.m_Keys = ExportAuthority(m_Store->LoadMaster());
  (void)Register(forget);
  EXPECT_THAT(
      Told(RenewAuthorityMsg()),
      HasSubstr(". The key of authority 1 is not here: until it is imported, the Master's own "
                "certificate, of authority 1 and valid until 2029-01-14, can neither be renewed nor"));
  EXPECT_THAT(Told(Hosts({"x.example"})),
              HasSubstr("refused: This Master does not hold the key of authority 1: ask"));
  EXPECT_THAT(Told(Issue("new")), HasSubstr("Issued")) << "authority 2 signs";
  MoveAuthorityMsg second;
  second.m_Keys = ExportAuthority(m_Store->LoadMaster());
  EXPECT_EQ(Told(forget),
            "The key of authority 2 is not here any more: this Master issues and renews nothing");
  EXPECT_EQ(Told(import),
            "The key of authority 1 is here; that of authority 2, which signs, is not, so nothing "
            "is issued");
  EXPECT_THAT(Told(Issue("newer")),
              HasSubstr("refused: This Master does not hold the key of authority 2: ask"));
  EXPECT_EQ(Told(second), "The keys of authorities 1, 2 are here: this Master issues certificates");
  (void)Register(forget);
  EXPECT_EQ(Told(second), "The key of authority 2 is here; that of authority 1 is not: this Master issues "
                          "certificates");
}

TEST_F(RegistrarTest, WarnsOnceAtEachThreshold) {
  (void)Register(Revocation("admin"));
  IssueClientMsg message = Issue("node");
  message.m_Days = 100;
  (void)Register(message);
  Endings endings;
  std::vector<int> days;
  for (int day = 0; day != 110; ++day) {
    for (const String& line : endings.News(*m_Store, k_Begin + day * k_WholeDay + 1)) {
      EXPECT_THAT(line.str(), HasSubstr("'node' on 2027-04-25"));
      days.push_back(100 - day);
    }
  }
  EXPECT_EQ(days, (std::vector<int>{60, 30, 14, 7, 1}));
}

TEST_F(RegistrarTest, DoesNotWarnOfWhatIsRenewed) {
  (void)Register(Revocation("admin"));
  IssueClientMsg message = Issue("node");
  message.m_Days = 50;
  (void)Register(message);
  (void)Register(Renewal("node"));
  EXPECT_TRUE(Endings().News(*m_Store, k_Begin + k_WholeDay).empty());
  m_Now = k_Begin + (k_AuthorityDays - 59) * k_WholeDay;
  const auto lines = Endings().News(*m_Store, m_Now);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back().str(), HasSubstr("The authority ends on"));
}

} // namespace
} // namespace brenic::master
