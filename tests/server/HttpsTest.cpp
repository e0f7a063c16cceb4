/*
 * Runs the catalogue server over TLS with a certificate made afresh for each test, and checks both
 * sides of trust: a client given that certificate can ask and download, and one without it gets no
 * answer. The last test checks the sentences start() gives when the key is absent or the files are
 * not PEM. Making the certificate needs the openssl program on the machine.
 */
#include "ServerFixture.h"

#include "core/ApiTransport.h"

#include "support/Messages.h"

namespace lumaret::test
{
namespace
{
class HttpsTest : public CatalogueFixture
{
protected:
    HttpsTest()
    {
        // A self-signed certificate for the local machine, trusted by nobody but these tests.
        const int made =
            runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                        key.getFullPathName(), "-out", certificate.getFullPathName()});
        // A fatal assertion can't be used in a constructor, so a failure is recorded here and the
        // set-up goes on.
        EXPECT_EQ(made, 0);
        server::CatalogueServer::Options options;
        options.certificate = certificate;
        options.key = key;
        startServer(options);
    }

    File certificate = temp / "cert.pem";
    File key = temp / "key.pem";
};

TEST_F(HttpsTest, ServesOverTlsToAClientThatTrustsItsCertificate)
{
    ASSERT_TRUE(server->baseUrl().startsWith("https://127.0.0.1:"));
    auto limits = apitransport::postLimits();
    // The certificate signed itself, so it serves as its own authority. Each set of limits needs
    // it, for the post here and for the download below.
    limits.caFile = certificate.getFullPathName();

    const auto response =
        apitransport::post(server->baseUrl(), "/v1/download", request("mac", "arm64", "aurora"), limits);
    ASSERT_EQ(response.status, 200) << response.message;
    const auto url = response.json["url"].toString();
    EXPECT_TRUE(url.startsWith("https://127.0.0.1:")) << url;

    auto downloadLimits = apitransport::downloadLimits();
    downloadLimits.caFile = certificate.getFullPathName();
    const auto target = temp / "aurora.zip";
    ASSERT_TRUE(apitransport::download(url, target, 0, {}, downloadLimits).result.wasOk());
    EXPECT_TRUE(target.hasIdenticalContentTo(catalogue.getChildFile("packages/aurora-1.2.0.zip")));
}

TEST_F(HttpsTest, TheClientRefusesACertificateItCannotVerify)
{
    // The fixture's api is made without a certificate file. The handshake fails before any HTTP
    // answer exists, hence status 0 and the general message.
    const auto response = api->post("/v1/library", request("mac", "arm64"));
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.message, unreachable);
    EXPECT_EQ(api->download(server->baseUrl() + "/v1/app/mac", temp / "a.zip", {}).getErrorMessage(),
              unreachable);
}

TEST_F(CatalogueFixture, HttpsNeedsAUsableCertificateAndKey)
{
    writeText(temp / "cert.pem", "not a certificate");
    writeText(temp / "key.pem", "not a key");
    server::CatalogueServer::Options options;
    options.catalogue = catalogue;
    options.certificate = temp / "cert.pem";
    server::CatalogueServer withoutKey(options);
    EXPECT_EQ(withoutKey.start().getErrorMessage(), "HTTPS needs both a certificate and a key file.");
    // Now both files are named, so start() gets past the first check and fails on loading their
    // contents.
    options.key = temp / "key.pem";
    server::CatalogueServer broken(options);
    EXPECT_EQ(broken.start().getErrorMessage(), "The certificate or the key could not be loaded.");
}
} // namespace
} // namespace lumaret::test
