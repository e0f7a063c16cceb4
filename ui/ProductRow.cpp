#include "ui/ProductRow.h"

#include "ui/Palette.h"

namespace lumaret
{
bool ProductRow::view_online = true;

namespace
{
const juce::String ellipsis = juce::String::charToString(0x2026);

String percent(double fraction)
{
    return String(juce::roundToInt(fraction * 100.0)) + "%";
}
} // namespace

ProductRow::ProductRow(MainView& owner, const String& productId) : view(owner), id(productId)
{
    action.getProperties().set("kind", "primary");
    more.setButtonText(String::fromUTF8("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2"));
    more.getProperties().set("kind", "quiet");
    more.setTooltip("More");
    more.setTitle("More options for this product");
    action.onClick = [this] { onAction(); };
    more.onClick = [this] { view.showMenu(id, more); };
    addAndMakeVisible(action);
    addAndMakeVisible(more);
    update();
}

const Job* ProductRow::job() const
{
    const auto found = view.jobs.find(id);
    return found == view.jobs.end() ? nullptr : &found->second;
}

void ProductRow::update()
{
    const auto* product = view.product(id);
    const auto* record = job();

    String text;
    String kind = "primary";
    if (product == nullptr)
    {
    }
    else if (record != nullptr && record->running)
    {
        text = record->isAt(InstallStage::downloading) ? "Cancel" : "";
        kind = "outline";
    }
    else if (product->latest.version.isEmpty())
    {
    }
    else if (product->installedVersion.isEmpty())
        text = "Install";
    else if (compareVersions(product->latest.version, product->installedVersion) == 1)
        text = "Update";

    action.setButtonText(text);
    action.getProperties().set("kind", kind);
    action.setVisible(text.isNotEmpty());
    more.setEnabled(record == nullptr || !record->running);
    resized();
    repaint();
}

void ProductRow::onAction()
{
    if (action.getButtonText() == "Cancel")
    {
        // The worker sees the request at its next progress report.
        const auto found = view.jobs.find(id);
        if (found != view.jobs.end() && found->second.cancel != nullptr)
            found->second.cancel->store(true);
        return;
    }
    view.install(id);
}

ProductRow::Status ProductRow::describe(const ProductInfo& product, const Job* job)
{
    if (job != nullptr && job->running)
    {
        if (job->kind == Job::Kind::uninstall)
            return {"Uninstalling" + ellipsis};
        if (job->stage == InstallStage::downloading && job->fraction >= 0.0)
            return {installStageName(job->stage) + " " + percent(job->fraction)};
        return {installStageName(job->stage) + ellipsis};
    }
    if (job != nullptr && job->error.isNotEmpty())
        return {job->error, true};

    const auto& installed = product.installedVersion;
    const auto& latest = product.latest.version;
    if (installed.isNotEmpty())
    {
        if (latest.isNotEmpty() && compareVersions(latest, installed) == 1)
            return {"Version " + installed + " installed. Version " + latest + " is ready."};
        if (installed == "0.0.0")
            return {"Installed."};
        return {"Version " + installed + " installed and up to date."};
    }
    if (latest.isNotEmpty())
        return {"Version " + latest + " is ready to install."};
    if (view_online)
        return {"Not available for this computer yet."};
    return {"Connect to the internet to install."};
}

String ProductRow::componentsSentence(const Release& release)
{
    static const std::pair<const char*, const char*> phrases[] = {{"vst3", "VST3 plugin"},
                                                                  {"au", "Audio Unit"},
                                                                  {"clap", "CLAP plugin"},
                                                                  {"aax", "AAX plugin"},
                                                                  {"app", "standalone app"}};
    StringArray parts;
    for (auto& component : release.components)
        for (auto& [type, phrase] : phrases)
            if (component.type == type)
                parts.addIfNotAlreadyThere(phrase);

    if (parts.isEmpty())
        return {};
    auto sentence = parts[parts.size() - 1];
    if (parts.size() > 1)
    {
        parts.remove(parts.size() - 1);
        sentence = parts.joinIntoString(", ") + " and " + sentence;
    }
    return sentence.substring(0, 1).toUpperCase() + sentence.substring(1) + ".";
}

void ProductRow::paint(juce::Graphics& g)
{
    const auto* product = view.product(id);
    if (product == nullptr)
        return;
    const auto* record = job();

    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto& edge = action.isVisible() ? action : more;
    const int textWidth = juce::jmax(0, edge.getX() - 16 - x);
    const int nameBand = juce::jmin(h, 60);
    const int rest = h - nameBand;
    const int statusBand = juce::jmin(rest, 24);

    g.setColour(palette::text);
    g.setFont(view.look.display(46.0f));
    g.drawText(product->name.toUpperCase(), x, y + 14, textWidth, juce::jmax(nameBand - 14, 0),
               juce::Justification::bottomLeft, true);

    const auto status = describe(*product, record);
    g.setColour(status.isError ? palette::error : palette::text);
    g.setFont(view.look.body(15.0f));
    g.drawFittedText(status.text, x, y + nameBand + 4, textWidth, juce::jmax(statusBand - 4, 0),
                     juce::Justification::topLeft, 1);

    g.setColour(palette::muted);
    g.setFont(view.look.body(13.5f));
    g.drawFittedText(componentsSentence(product->latest), x, y + nameBand + statusBand, textWidth,
                     juce::jmin(rest - statusBand, 20), juce::Justification::topLeft, 1);

    const int footHeight = juce::jmin(h, 2);
    const int footTop = y + h - footHeight;
    g.setColour(palette::line);
    g.fillRect(x, footTop + 1, w, juce::jmax(footHeight - 1, 0));

    if (record == nullptr || !record->running)
        return;
    g.setColour(palette::accent);
    if (record->fraction >= 0.0)
    {
        g.fillRect(juce::Rectangle<float>(
            (float)x, (float)footTop, juce::jmax((float)(w * record->fraction), 0.0f), (float)footHeight));
        return;
    }
    // The indeterminate sweep: one pass every 1.5 s, entering at the left and leaving at the right.
    const float segment = 0.22f * (float)w;
    const float t = view.phase - std::floor(view.phase);
    const float start = t * ((float)w + segment) - segment;
    const float from = juce::jmax(start, 0.0f);
    const float to = juce::jmin(start + segment, (float)(x + w));
    if (to > from)
        g.fillRect(juce::Rectangle<float>(from, (float)footTop, to - from, (float)footHeight));
}

void ProductRow::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth();
    const int h = juce::jmax(bounds.getHeight(), 1);

    const int s = juce::jmin(w, 30);
    more.setBounds(x + w - s - (30 - s) / 2, y + (h - 31) / 2, 30, 30);

    const int textWidth = (int)view.look.body(14.5f).getStringWidthFloat(action.getButtonText());
    const int buttonWidth = juce::jmax(textWidth, 60) + 36;
    const int space = (w - s) - juce::jmin(w - s, 8);
    const int m = juce::jmin(space, buttonWidth);
    action.setBounds(x + space - m + (m - buttonWidth) / 2, y + (h - 37) / 2, buttonWidth, 36);
}
} // namespace lumaret
