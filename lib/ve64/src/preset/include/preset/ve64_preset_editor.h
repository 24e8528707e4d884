// The editor shared by the four preset kinds: list rows with Rename and Delete, the
// bottom bar (New preset, Load library, Save library) and the name popup that creates
// or renames. Every action the widgets trigger is a plain member function, so hosts and
// tests can drive the editor without clicks. Drawn into the current ImGui window, on
// the thread that processes display lists.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/ve64_file_dialog.h"
#include "preset/ve64_preset_library.h"

namespace VE64 {

template <typename T, typename Library> class PresetLibraryInspector {
public:
    // What the name popup would do with the text in `newPresetName`.
    struct NameCheck {
        bool empty = false;
        bool differs = false; // from the selected preset's name
        bool taken = false;   // differs and another preset holds it

        bool canAccept() const { return !empty && !taken; }
        // The popup's line under the buttons, or null.
        const char* message() const {
            if (empty) {
                return "Please enter a valid name.";
            }
            return taken ? "That name is already being used." : nullptr;
        }
    };

    // Rename on a row: select it and put its name in the edit buffer; the popup opens at
    // the next bottom bar.
    void requestRename(const std::string& name) {
        renameRequested = true;
        selectedPresetName = name;
        setNameBuffer(name);
    }

    // "New preset" (and a draw-call prompt): clear the selection and the buffer.
    void startNewPreset() {
        selectedPresetName.clear();
        newPresetName[0] = '\0';
    }

    // OK in the delete popup: the deletion happens at the next bottom bar.
    void confirmDelete(const std::string& name) { presetToDelete = name; }

    // Carries out a confirmed deletion; true when one was pending.
    bool applyPendingDeletion(Library& library) {
        if (presetToDelete.empty()) {
            return false;
        }
        library.presets.erase(presetToDelete);
        if (selectedPresetName == presetToDelete) {
            selectedPresetName.clear();
        }
        presetToDelete.clear();
        return true;
    }

    NameCheck checkName(const Library& library) const {
        NameCheck check;
        check.empty = newPresetName[0] == '\0';
        check.differs = selectedPresetName != newPresetName;
        check.taken = check.differs && library.presets.count(newPresetName) > 0;
        return check;
    }

    // OK in the name popup: renames the selected preset, or creates a copy of the
    // template when none is selected. True when the library changed.
    bool acceptName(Library& library, const T& templatePreset) {
        const NameCheck check = checkName(library);
        if (!check.canAccept()) {
            return false;
        }
        const std::string name = newPresetName;
        if (selectedPresetName.empty()) {
            library.presets.insert_or_assign(name, templatePreset);
            return true;
        }
        if (!check.differs) {
            return false;
        }
        auto node = library.presets.extract(selectedPresetName);
        if (node.empty()) {
            return false;
        }
        node.key() = name;
        library.presets.insert(std::move(node));
        selectedPresetName = name;
        return true;
    }

    // "Load library" with a chosen path ("" when cancelled): replaces the library.
    bool loadLibrary(Library& library, const std::string& path) {
        lastDialogPath = path;
        if (path.empty()) {
            return false;
        }
        library.presets.clear();
        (void)library.load(path); // the failure is printed; the library stays empty
        return true;
    }

    // "Save library" with a chosen path; true whenever a path was chosen.
    bool saveLibrary(const Library& library, const std::string& path) {
        lastDialogPath = path;
        if (path.empty()) {
            return false;
        }
        (void)library.save(path); // the failure is printed
        return true;
    }

    // The end of one list row: Rename, Delete and the delete popup. True when Rename was
    // pressed or a deletion confirmed.
    bool inspectPresetEnd(Library&, const std::string& name) {
        bool result = false;
        ImGui::SameLine(ImGui::GetWindowWidth() - 130.0f);
        if (ImGui::Button("Rename##preset")) {
            requestRename(name);
            result = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Delete##preset")) {
            ImGui::OpenPopup(deletePresetPopupId);
        }
        if (ImGui::BeginPopupModal(deletePresetPopupId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted("Are you sure you want to delete this preset?");
            if (ImGui::Button("OK##deletePopup")) {
                ImGui::CloseCurrentPopup();
                confirmDelete(name);
                result = true;
            }
            ImGui::SameLine();
            if (ImGui::Button("Cancel##deletePopup")) {
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        return result;
    }

    // The bottom bar and the name popup; true when the library changed or was written.
    bool inspectBottom(Library& library, const T& templatePreset) {
        bool result = applyPendingDeletion(library);
        ImGui::NewLine();
        if (ImGui::Button("New preset")) {
            ImGui::OpenPopup(newPresetPopupId);
            startNewPreset();
        }
        if (renameRequested) {
            ImGui::OpenPopup(newPresetPopupId);
            renameRequested = false;
        }
        ImGui::SameLine();
        const std::vector<FileFilter> filters = {{"JSON", "json"}};
        if (ImGui::Button("Load library")) {
            result |= loadLibrary(library, FileDialog::getOpenFilename(filters));
        }
        ImGui::SameLine();
        if (ImGui::Button("Save library")) {
            result |= saveLibrary(library, FileDialog::getSaveFilename(filters));
        }
        if (ImGui::BeginPopupModal(newPresetPopupId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::InputText("##newPresetName", newPresetName, sizeof(newPresetName));
            const NameCheck check = checkName(library);
            ImGui::BeginDisabled(!check.canAccept());
            if (ImGui::Button("OK")) {
                result |= acceptName(library, templatePreset);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndDisabled();
            ImGui::SameLine();
            if (ImGui::Button("Cancel")) {
                ImGui::CloseCurrentPopup();
            }
            if (const char* message = check.message()) {
                ImGui::TextUnformatted(message);
            }
            ImGui::EndPopup();
        }
        return result;
    }

    char newPresetPopupId[32] = "New preset name";
    char deletePresetPopupId[32] = "Delete preset";
    std::string selectedPresetName;
    std::string presetToDelete;
    char newPresetName[256] = {};
    bool renameRequested = false;
    std::string lastDialogPath;

protected:
    // The list rows of every kind but the lights: the child region, one row per preset
    // (enabled checkbox, selectable name, row end). `afterSelectable(name)` runs after
    // each row's selectable. True when a checkbox changed or a row end reported.
    template <typename AfterSelectable>
    bool inspectRows(Library& library, const char* childId, AfterSelectable afterSelectable) {
        bool changed = false;
        ImGui::BeginChild(childId, ImVec2(0.0f, -64.0f));
        for (auto& [name, preset] : library.presets) {
            ImGui::PushID(name.c_str());
            changed |= ImGui::Checkbox("##enabled", &preset.enabled);
            ImGui::SameLine();
            if (ImGui::Selectable(name.c_str(), name == selectedPresetName, ImGuiSelectableFlags_AllowItemOverlap)) {
                selectedPresetName = name;
            }
            afterSelectable(name);
            changed |= inspectPresetEnd(library, name);
            ImGui::PopID();
        }
        ImGui::EndChild();
        return changed;
    }

    bool inspectRows(Library& library, const char* childId) {
        return inspectRows(library, childId, [](const std::string&) {});
    }

    // The selected preset, or null when none is selected or it is gone.
    T* selectedPreset(Library& library) {
        if (selectedPresetName.empty()) {
            return nullptr;
        }
        const auto it = library.presets.find(selectedPresetName);
        return it == library.presets.end() ? nullptr : &it->second;
    }

    void setNameBuffer(const std::string& name) {
        const size_t length = std::min(name.size(), sizeof(newPresetName) - 1);
        std::memcpy(newPresetName, name.data(), length);
        newPresetName[length] = '\0';
    }
};

// A combo that previews `current` and offers "Clear" and then every preset name of a
// library; true when the choice changed `current`.
template <typename Library> bool presetNameCombo(const char* label, std::string& current, const Library& library) {
    bool changed = false;
    if (ImGui::BeginCombo(label, current.c_str())) {
        if (ImGui::Selectable("Clear")) {
            changed = !current.empty();
            current.clear();
        }
        for (const auto& [name, preset] : library.presets) {
            const bool selected = name == current;
            if (ImGui::Selectable(name.c_str(), selected)) {
                changed |= name != current;
                current = name;
            }
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

} // namespace VE64
