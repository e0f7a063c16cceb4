#pragma once

#include "core/Catalogue.h"

#include <map>

namespace lumaret
{
/** A package download kept between installs, so that one that broke off is continued rather than
    started over: "<data>/partial/<name>.part" with its record "<name>.json" (product id, address,
    announced size and SHA-256), at most one per product. The claim holds a lock on
    "<name>.lock" while it lives, so that two installs of one product never write the same file;
    an install that finds it held downloads without keeping. */
class PartialDownload
{
public:
    /** Claims the kept download of a product for this release. Unclaimed (and nothing is kept)
        when the id is empty, the release announces no size or digest, or another install holds it.
        With leadsTo (the SHA-256 of the package a delta stands for), the download is that delta,
        described by release's size and digest: kept beside the package's as "<name>.delta.part",
        and current as long as the product's release is that package. */
    PartialDownload(const String& productId, const String& url, const Release& release,
                    const String& leadsTo = {});
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    bool claimed() const { return lockFd >= 0; }

    /** The file to download into. */
    File file() const { return part; }

    /** How many bytes of an earlier attempt at this very release can be kept: 0 when there are
        none, or the record doesn't match (then the old file and record are gone). */
    int64 keptBytes();

    /** Records what the file belongs to, once bytes of it are kept (again and again is cheap):
        a download that never began leaves no record behind. */
    bool writeRecord();

    /** After a download stopped, successfully or not: keeps the record when the file holds bytes,
        and otherwise drops both, so that the claim leaves nothing behind. */
    void settle();

    /** Drops the file and its record: the package is used up, or can't be trusted. */
    void discard();

    /** The folder of kept downloads inside the data folder. */
    static File folder();

    /** A product id as a file name that stays inside the folder, whatever the id holds. */
    static String fileNameFor(const String& productId);

    /** Removes every kept download that belongs to no current release: current lists the products
        with their current releases. Downloads that an install holds are left alone. Returns how
        many went. */
    static int removeStale(const std::vector<ProductInfo>& current);

private:
    String productId, url, leadsTo;
    Release release;
    File part, record;
    int lockFd = -1;
    bool recorded = false;
};
} // namespace lumaret
