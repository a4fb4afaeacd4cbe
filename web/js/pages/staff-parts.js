/* Pieces both staff pages draw and do the same way: the avatar, the status pill, the role
 * label, the role choices, the queued staff writes and the suspend/reactivate confirmation. */
window.StaffParts = (function () {
  "use strict";

  const M = window.StaffModel;
  const el = (tag, cls, text) => window.ZelnarUI.el(tag, cls, text);
  const icon = (name) => window.ZelnarUI.icon(name);

  function staffPath(pharmacyId, rest) {
    return "/pharmacies/" + pharmacyId + "/staff" + (rest || "");
  }

  // The account photo when it loads, else the initials on the role's gradient; a status dot
  // for a staff record (an account found to invite has no status yet).
  function avatar(record, size) {
    const box = el("span", "staff-avatar" + (size ? " staff-avatar-" + size : ""));
    box.style.background = M.avatarGradient(record.role);
    box.appendChild(el("span", "staff-avatar-initials", M.initials(record.user_name)));
    if (record.user_profile_image_url) {
      const img = el("img", "staff-avatar-photo");
      img.alt = "";
      img.src = record.user_profile_image_url;
      img.addEventListener("error", () => img.remove());
      box.appendChild(img);
    }
    if ("status" in record || "is_active" in record) {
      const dot = el("span", "staff-avatar-dot");
      dot.style.background = M.statusInfo(M.derivedStatus(record)).colour;
      box.appendChild(dot);
    }
    box.setAttribute("aria-hidden", "true");
    return box;
  }

  function statusPill(record) {
    const info = M.statusInfo(M.derivedStatus(record));
    const pill = el("span", "staff-status staff-status-" + info.key, info.label);
    return pill;
  }

  function roleTag(roleKey) {
    const info = M.roleInfo(roleKey);
    const tag = el("span", "staff-role", info.label);
    tag.style.setProperty("--role-colour", info.colour);
    tag.style.setProperty("--role-fill", info.fill);
    return tag;
  }

  // The six roles as a radio group; `onPick(key)` on every choice.
  function roleChoices(selected, onPick) {
    const group = el("div", "staff-roles");
    group.setAttribute("role", "radiogroup");
    group.setAttribute("aria-label", "Role");
    const buttons = M.ROLES.map((role) => {
      const b = el("button", "staff-role-choice");
      b.type = "button";
      b.dataset.role = role.key;
      b.setAttribute("role", "radio");
      b.style.setProperty("--role-colour", role.colour);
      b.style.setProperty("--role-fill", role.fill);
      b.appendChild(el("strong", "", role.label));
      b.appendChild(el("span", "", role.description));
      b.addEventListener("click", () => { mark(role.key); onPick(role.key); });
      group.appendChild(b);
      return b;
    });
    function mark(key) {
      window.ZelnarUI.markChosen(buttons, (b) => b.dataset.role === key, "aria-checked");
    }
    mark(selected);
    window.ZelnarUI.arrowGroup(group, ".staff-role-choice");
    return group;
  }

  function button(cls, label, iconName) {
    const b = el("button", cls);
    b.type = "button";
    if (iconName) b.appendChild(icon(iconName));
    b.appendChild(el("span", "", label));
    return b;
  }

  // A labelled figure: the small label over the value.
  function figure(label, value) {
    const f = el("div", "detail-figure");
    f.appendChild(el("span", "muted", label));
    f.appendChild(el("strong", "", value));
    return f;
  }

  function suspendedStrip() {
    const strip = el("p", "detail-suspended");
    strip.appendChild(icon("ph-prohibit"));
    strip.appendChild(el("span", "", "This account is suspended and cannot sign in."));
    return strip;
  }

  function errorToast(err, fallback, ms) {
    console.warn(fallback, err);
    window.ZelnarUI.toast((err && err.message) || fallback, "error", ms);
  }

  // ---- queued writes ---------------------------------------------------------------------

  function setActive(pharmacyId, record, active) {
    return window.Zelnar.patch(staffPath(pharmacyId, "/" + record.id), { is_active: active }, {
      queueableOffline: true,
      entityKind: "staff",
      describe: active ? "Staff reactivated" : "Staff suspended",
      optimisticResponse: () => ({ id: record.id, is_active: active, _optimistic: true }),
    });
  }

  function changeRole(pharmacyId, record, role) {
    return window.Zelnar.patch(staffPath(pharmacyId, "/" + record.id), { role: role }, {
      queueableOffline: true,
      entityKind: "staff",
      describe: "Staff role changed",
      optimisticResponse: () => ({ id: record.id, role: role, _optimistic: true }),
    });
  }

  // ---- suspend / reactivate --------------------------------------------------------------

  let confirmBox = null;

  // One confirmation dialog for the page: a title, lines of text and the button that acts.
  // `act()` runs on the button; a rejection leaves the dialog open and the button usable.
  function confirmDialog(options, act) {
    if (!confirmBox) confirmBox = window.ZelnarUI.createModal({ id: "staff-confirm", className: "staff-confirm" });
    const { modal, body, title } = confirmBox;
    title.textContent = options.title;
    body.replaceChildren();
    for (const line of options.lines) body.appendChild(el("p", "staff-confirm-text", line));
    const actions = el("div", "dialog-actions");
    const cancel = el("button", "btn btn-ghost", "Cancel");
    cancel.type = "button";
    cancel.setAttribute("data-close", "");
    const go = el("button", "btn " + (options.danger ? "btn-danger" : "btn-primary"), options.goLabel);
    go.type = "button";
    go.id = "staff-confirm-go";
    go.addEventListener("click", async () => {
      go.disabled = true;
      try {
        await act();
        window.ZelnarUI.closeModal(modal);
      } catch (err) {
        go.disabled = false;
      }
    });
    actions.append(cancel, go);
    body.appendChild(actions);
    window.ZelnarUI.openModal(modal);
    go.focus();
  }

  // Asks, then sends; the answer is merged into `record` and `onChanged(record)` redraws.
  function confirmSuspend(pharmacyId, record, onChanged, errorMs) {
    const suspended = M.derivedStatus(record) === "suspended";
    const name = record.user_name || "This person";
    confirmDialog({
      title: suspended ? "Reactivate staff member" : "Suspend staff member",
      lines: [
        name + " · " + M.roleInfo(record.role).label,
        suspended
          ? "This restores " + name + "'s access immediately. They'll be able to sign in again right away."
          : "This immediately blocks " + name + " from signing in at POS or any Zelnar device. It can be reversed any time from their profile.",
      ],
      goLabel: suspended ? "Reactivate account" : "Suspend account",
      danger: !suspended,
    }, async () => {
      try {
        const answer = await setActive(pharmacyId, record, suspended);
        Object.assign(record, answer && typeof answer === "object" ? answer : {}, { is_active: suspended });
      } catch (err) {
        errorToast(err, "Could not update this staff member", errorMs);
        throw err;
      }
      window.ZelnarUI.toast(name + (suspended ? " has been reactivated" : " has been suspended"));
      onChanged(record);
    });
  }

  return {
    staffPath: staffPath,
    avatar: avatar,
    statusPill: statusPill,
    roleTag: roleTag,
    roleChoices: roleChoices,
    errorToast: errorToast,
    setActive: setActive,
    changeRole: changeRole,
    button: button,
    figure: figure,
    suspendedStrip: suspendedStrip,
    confirmDialog: confirmDialog,
    confirmSuspend: confirmSuspend,
    el: el,
    icon: icon,
  };
})();
