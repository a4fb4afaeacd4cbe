/* Pieces the inbox's three modes share: avatars, list rows and their empty states, message
 * bubbles with their attachments, the lightbox, the growing text box and the page's toasts. */
window.MessagesParts = (function () {
  "use strict";

  const M = window.MessagesModel;
  const { el, icon } = window.ZelnarUI;
  const TOAST_MS = 2600;

  function toast(message, kind) {
    window.ZelnarUI.toast(message, kind, TOAST_MS);
  }

  function failed(err, fallback) {
    console.warn(fallback + ":", err && err.message);
    toast((err && err.message) || fallback, "error");
  }

  function avatar(id, name, colour) {
    const a = el("span", "msg-avatar", M.initials(name) || "");
    if (!a.textContent) a.appendChild(icon("ph-user"));
    a.style.background = colour || M.avatarColour(id);
    return a;
  }

  function stateRow(text, iconName) {
    const li = el("li", "msg-state");
    if (iconName) li.appendChild(icon("ph-" + iconName));
    li.appendChild(el("span", "", text));
    return li;
  }

  // A list row: avatar, title with its side note, a second line and an optional end piece.
  function listRow(options) {
    const li = el("li", "msg-row" + (options.current ? " current" : ""));
    const button = el("button", "msg-row-button");
    button.type = "button";
    button.appendChild(options.avatar);
    const body = el("span", "msg-row-body");
    const top = el("span", "msg-row-top");
    top.appendChild(el("strong", "", options.title));
    if (options.side) top.appendChild(el("span", "muted msg-row-side", options.side));
    body.appendChild(top);
    const bottom = el("span", "msg-row-bottom");
    bottom.appendChild(el("span", "msg-row-preview", options.preview));
    if (options.end) bottom.appendChild(options.end);
    body.appendChild(bottom);
    button.appendChild(body);
    button.addEventListener("click", options.onOpen);
    li.appendChild(button);
    return li;
  }

  function countBadge(n) {
    const b = el("span", "msg-badge", M.badgeText(n));
    b.hidden = !(n > 0);
    return b;
  }

  function setBadge(node, n) {
    node.textContent = M.badgeText(n);
    node.hidden = !(n > 0);
  }

  // A bubble: the pharmacy's own on the right. `item` has text/body, created_at and perhaps
  // an attachment.
  function bubble(item, own, text) {
    const b = el("div", "msg-bubble" + (own ? " own" : ""));
    if (item.attachment_url) {
      if (M.isImageAttachment(item)) {
        const thumb = el("img", "msg-thumb");
        thumb.src = item.attachment_url;
        thumb.alt = item.attachment_name || "Photo";
        thumb.tabIndex = 0;
        thumb.addEventListener("click", () => openLightbox(item.attachment_url));
        thumb.addEventListener("keydown", (e) => { if (e.key === "Enter") openLightbox(item.attachment_url); });
        b.appendChild(thumb);
      } else {
        const link = el("a", "msg-file");
        link.href = item.attachment_url;
        link.target = "_blank";
        link.rel = "noopener";
        link.appendChild(icon("ph-file-text"));
        link.appendChild(el("span", "", item.attachment_name || "Document"));
        b.appendChild(link);
      }
    }
    if (text) b.appendChild(el("p", "msg-bubble-text", text));
    b.appendChild(el("span", "msg-bubble-time", M.timeText(item.created_at)));
    return b;
  }

  function divider(label) {
    return el("div", "msg-divider", label);
  }

  function placeholder(stream, text, iconName) {
    stream.textContent = "";
    const p = el("p", "msg-placeholder");
    p.appendChild(icon("ph-" + (iconName || "chats-circle")));
    p.appendChild(el("span", "", text));
    stream.appendChild(p);
  }

  // ---- lightbox ------------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);

  function openLightbox(url) {
    const box = $("lightbox");
    const image = $("lightbox-image");
    image.src = url;
    image.classList.remove("zoomed");
    box.hidden = false;
    $("lightbox-close").focus();
  }

  function closeLightbox() {
    $("lightbox").hidden = true;
  }

  function wireLightbox() {
    const box = $("lightbox");
    $("lightbox-image").addEventListener("click", (e) => {
      e.stopPropagation();
      e.currentTarget.classList.toggle("zoomed");
    });
    $("lightbox-close").addEventListener("click", closeLightbox);
    box.addEventListener("click", (e) => { if (e.target === box) closeLightbox(); });
    document.addEventListener("keydown", (e) => { if (e.key === "Escape" && !box.hidden) closeLightbox(); });
  }

  // ---- compose -------------------------------------------------------------------------------

  const MAX_BOX_PX = 110;

  function fitBox(box) {
    box.style.height = "auto";
    box.style.height = Math.min(box.scrollHeight, MAX_BOX_PX) + "px";
  }

  // Enter without Shift sends; the box grows with its content.
  function wireCompose(box, send) {
    box.addEventListener("input", () => fitBox(box));
    box.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.shiftKey && !e.isComposing) {
        e.preventDefault();
        send();
      }
    });
  }

  return {
    toast, failed, avatar, stateRow, listRow, countBadge, setBadge, bubble, divider,
    placeholder, wireLightbox, fitBox, wireCompose,
  };
})();
